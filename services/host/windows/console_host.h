// The Windows console host: the standard streams and the console behind the terminal host's
// interface, the console backend that writes the model's cells through the console's cell
// call, and the keyboard of the console's key events. Windows only.
#pragma once

#include <memory>

#include "services/console_backend.h"
#include "services/keyboard.h"
#include "services/terminal_host.h"

namespace owl::windows {

// The standard streams (descriptors 0, 1 and 2 name the standard handles), binary both ways:
// no CR LF translation, byte 26 is a byte. A console is a terminal; its raw mode delivers key
// events with Ctrl+C for the control handler; Ctrl+C and Ctrl+Break reach the interrupt
// handler, a console close, log-off or shut-down the ending one (number hang_up), on the
// control handler's thread.
TerminalHost& console_host();

// The number the ending handler gets for a console closed under the run (the hang-up's).
inline constexpr int hang_up = 1;

// The model drawn in the console's visible window from its top left corner, cells and
// attributes as they are (blinking shown steady); the cursor placed. At the end (also from
// restore_terminal_from_signal) the colours and cursor as they were found, the cursor below
// the last screen, which stays in view.
std::unique_ptr<ConsoleBackend> console_backend(TerminalHost& host);

// Keys from the console's key events, by the key table of the terminal hosts; a character
// beyond ASCII as its code page 437 byte, refused without one. Waits through host.
std::unique_ptr<Keyboard> console_keyboard(TerminalHost& host);

}  // namespace owl::windows
