#include "services/commands.h"

#include <string>
#include <vector>

#include "services/console.h"
#include "services/console_link.h"
#include "services/errors.h"
#include "services/host.h"

namespace owl {
namespace {

constexpr std::size_t longest_command = 124;

// COMSPEC when it names an absolute host path, else owlcmd in the running program's folder.
// Neither the search path nor the current folder is ever consulted.
std::string interpreter_path() {
  host::Processes& processes = host::processes();
#ifndef _WIN32
  // On Windows COMSPEC always names the system's own interpreter, which keeps neither the
  // start folder's rules nor the complete-copy rule: there it is never used.
  const std::string comspec = processes.environment("COMSPEC");
  if (!comspec.empty() && comspec[0] == '/') return comspec;
#endif
  const std::string folder = processes.own_folder();
  return folder.empty() ? folder : folder + "owlcmd";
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

  host::Processes& child = host::processes();
  console_link::release_terminal();

  std::string reason;
  const host::Fault refused =
      child.start(interpreter, {interpreter, "/C", std::string(command_text)},
                  console_link::stream_mode(), reason);
  if (refused == host::Fault::none) {
    char buffer[4096];
    for (std::size_t got; (got = child.read_output(buffer, sizeof buffer)) > 0;) {
      console_link::write_console(std::string_view(buffer, got));
    }
    child.wait();
  }

  console_link::reclaim_terminal();
  if (refused != host::Fault::none) {
    console_link::note_after_end("cannot start the command interpreter " + interpreter + ": " +
                                 reason);
  }
  if (refused == host::Fault::no_memory) fatal_error(error::out_of_memory, where);
  if (refused != host::Fault::none) fatal_error(error::illegal_function_call, where);
}

}  // namespace owl
