#include "services/commands.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "services/child_process.h"
#include "services/console.h"
#include "services/console_link.h"
#include "services/errors.h"

namespace owl {
namespace {

constexpr std::size_t longest_command = 124;

// COMSPEC when it names an absolute host path, else owlcmd in the running program's folder.
// Neither the search path nor the current folder is ever consulted.
std::string interpreter_path() {
  const char* comspec = std::getenv("COMSPEC");
  if (comspec != nullptr && comspec[0] == '/') return comspec;
  std::string self(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= self.size()) return {};
  self.resize(static_cast<std::size_t>(length));
  return self.substr(0, self.rfind('/') + 1) + "owlcmd";
}

bool holds_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

}  // namespace

void run_command(std::string_view command_text, std::source_location where) {
  check_break();
  if (command_text.size() > longest_command) fatal_error(error::illegal_function_call, where);
  // The interpreter takes its text as one C string: a NUL would cut the command short.
  if (holds_nul(command_text)) fatal_error(error::illegal_function_call, where);
  const std::string interpreter = interpreter_path();
  if (interpreter.empty()) fatal_error(error::illegal_function_call, where);

  ChildProcess& child = current_child_process();
  console_link::release_terminal();
  // Ctrl+C belongs to the child while it runs; the program itself lets it pass.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &previous);

  const int refused = child.start(interpreter, {interpreter, "/C", std::string(command_text)},
                                  console_link::stream_mode());
  if (refused == 0) {
    char buffer[4096];
    for (std::size_t got; (got = child.read_output(buffer, sizeof buffer)) > 0;) {
      console_link::write_console(std::string_view(buffer, got));
    }
    child.wait();
  }

  ::sigaction(SIGINT, &previous, nullptr);
  console_link::reclaim_terminal();
  if (refused != 0) {
    console_link::note_after_end("cannot start the command interpreter " + interpreter + ": " +
                                 std::strerror(refused));
  }
  if (refused == ENOMEM) fatal_error(error::out_of_memory, where);
  if (refused != 0) fatal_error(error::illegal_function_call, where);
}

}  // namespace owl
