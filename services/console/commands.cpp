#include "services/console/commands.h"

#include <string>
#include <vector>

#include "services/console/console.h"
#include "services/console_link.h"
#include "services/errors.h"
#include "services/host/host.h"

namespace owl {
namespace {

constexpr std::size_t longest_command = 124;

struct Interpreter {
  std::string path;  // empty when the running program's folder is unknown
  bool from_comspec = false;
};

// COMSPEC when it names an absolute host path, else owlcmd in the running program's folder.
// Neither the search path nor the current folder is ever consulted.
Interpreter interpreter() {
  host::Processes& processes = host::processes();
  // On Windows COMSPEC always names the system's own interpreter, which keeps neither the
  // start folder's rules nor the complete-copy rule: there it is never used.
  if (host::conventions().interpreter_from_environment) {
    const std::string comspec = processes.environment("COMSPEC");
    if (!comspec.empty() && comspec[0] == '/') return {comspec, true};
  }
  const std::string folder = processes.own_folder();
  return {folder.empty() ? folder : folder + "owlcmd", false};
}

// The fatal report's line that says which interpreter did not start, in the names of the
// files beside each other, so that a player whose window closes with the run can act on it.
std::string not_started_line(const Interpreter& tried, host::Fault refused) {
  if (tried.from_comspec) return " The command interpreter named by COMSPEC could not be started.";
  std::string interpreter = "owlcmd";
  interpreter += host::conventions().program_suffix;
  std::string program(console_link::program_name());
  program += host::conventions().program_suffix;
  if (refused == host::Fault::missing) {
    return " The command interpreter " + interpreter + " was not found beside " + program + ".";
  }
  return " The command interpreter " + interpreter + " beside " + program +
         " could not be started.";
}

// The interpreter's path as the host's users write it: beside the program, with the host's
// separator and the program file's suffix (COMSPEC's as it is set).
std::string host_spelling(const Interpreter& tried) {
  if (tried.from_comspec) return tried.path;
  std::string path = tried.path + std::string(host::conventions().program_suffix);
  for (char& c : path) {
    if (c == '/') c = host::conventions().separator;
  }
  return path;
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
  const Interpreter tried = interpreter();
  if (tried.path.empty()) {
    console_link::note_in_report(not_started_line(tried, host::Fault::refused));
    fatal_error(error::illegal_function_call, where);
  }

  host::Processes& child = host::processes();
  console_link::release_terminal();

  std::string reason;
  const host::Fault refused = child.start(tried.path, {tried.path, "/C", std::string(command_text)},
                                          console_link::stream_mode(), reason);
  host::Ending ending = host::Ending::otherwise;
  if (refused == host::Fault::none) {
    char buffer[4096];
    for (std::size_t got; (got = child.read_output(buffer, sizeof buffer)) > 0;) {
      console_link::write_console(std::string_view(buffer, got));
    }
    ending = child.wait();
  }

  console_link::reclaim_terminal(refused == host::Fault::none && ending != host::Ending::exited);
  if (refused != host::Fault::none) {
    console_link::note_after_end("cannot start the command interpreter " + host_spelling(tried) +
                                 ": " + reason);
    console_link::note_in_report(not_started_line(tried, refused));
  }
  if (refused == host::Fault::no_memory) fatal_error(error::out_of_memory, where);
  if (refused != host::Fault::none) fatal_error(error::illegal_function_call, where);
  // Ctrl+C that ended the child is the run's too where its break acts at every step: the
  // break comes right after the child's output, before the program's next step.
  if (ending == host::Ending::interrupted) console_link::child_interrupted();
  check_break();
}

}  // namespace owl
