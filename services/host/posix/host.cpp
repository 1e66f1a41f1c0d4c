// The real host's parts on a POSIX system, and the host's screen and keys of a terminal run.
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "services/host/drawn_screen.h"
#include "services/host/keyboard.h"
#include "services/host/posix/disk.h"
#include "services/host/posix/processes.h"
#include "services/host/posix/terminal_screen.h"
#include "services/host/posix/terminfo.h"

namespace owl::host {
namespace {

// Whether the description set up last for the run knows the terminal.
bool g_described = false;

}  // namespace

// A POSIX system reaches a device only by its path: no name is reserved in every folder.
Fault name_fault(std::string_view) {
  return Fault::none;
}

std::optional<std::string> interpreter_command_text(int argc, char** argv) {
  if (argc < 3 || (std::string_view(argv[1]) != "/C" && std::string_view(argv[1]) != "/c")) {
    return std::nullopt;
  }
  // A shell splits an unquoted text into words: they are joined again as typed.
  std::string text = argv[2];
  for (int i = 3; i < argc; ++i) {
    text += ' ';
    text += argv[i];
  }
  return text;
}

Host real() {
  static posix::PosixDisk disk;
  static posix::PosixProcesses processes;
  Host parts;
  parts.disk = &disk;
  parts.processes = &processes;
  parts.terminal = &host_terminal();
  return parts;
}

OpenedScreen open_drawn_screen(Terminal& terminal) {
  g_described = posix::terminfo::setup(STDOUT_FILENO);
  // Without cursor addressing the screen cannot be drawn.
  if (!g_described || posix::terminfo::text("cup") == nullptr) return {};
  auto backend = std::make_unique<posix::TerminalScreen>(terminal, Stream::output);
  terminal.set_signal_exit_bytes(backend->exit_bytes());
  return {std::move(backend), posix::TerminalScreen::window_changed};
}

TerminalKeys open_terminal_keys(Terminal& terminal) {
  // With the output a terminal too, the drawn screen has set up the description already.
  if (!terminal.is_terminal(Stream::output)) g_described = posix::terminfo::setup(STDIN_FILENO);
  TerminalKeys keys;
  if (g_described) keys.sequences = posix::terminfo_sequences();
  return keys;
}

}  // namespace owl::host
