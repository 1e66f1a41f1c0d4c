// The Windows console host: the standard streams and the console as the host's terminal
// (host::host_terminal), the console backend that writes the screen's cells through the
// console's cell call, and the keyboard of the console's key events. Windows only.
//
// The terminal: descriptors are the standard handles, binary both ways (no CR LF
// translation, byte 26 is a byte). A console is a terminal; its raw mode delivers key events
// with Ctrl+C for the control handler, size changes as events and Quick Edit off. Ctrl+C and
// Ctrl+Break reach on_interrupt; a console closed under the run reaches on_end with hang_up,
// on the control handler's thread, with the main thread stopped, where the clean-up runs
// before the process ends.
#pragma once

#include <memory>

#include "services/host/drawn_screen.h"
#include "services/host/host.h"
#include "services/host/keyboard.h"

namespace owl::host::windows {

// The number on_end gets for a console closed under the run (the hang-up's).
inline constexpr int hang_up = 1;

// The screen drawn in the console's visible window from its top left corner, cells and
// attributes as they are (blinking shown steady); the cursor placed. At the end (also from
// the terminal's restore_from_signal) the colours and cursor as they were found, the cursor
// below the last screen, which stays in view.
std::unique_ptr<host::DrawnScreen> console_screen(host::Terminal& terminal);

// Keys from the console's key events, by the key table of the terminal hosts; a character
// beyond ASCII as its code page 437 byte, refused without one. Waits through the terminal.
std::unique_ptr<host::Keyboard> console_keyboard(host::Terminal& terminal);

}  // namespace owl::host::windows
