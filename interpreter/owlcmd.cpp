// owlcmd: the command interpreter that the programs hand their COPY and ERASE lines to.
// Run as: owlcmd /C "command text". It writes its report with CR LF line ends and ends with
// status 0 when the command did what it says, 1 otherwise.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "interpreter/command_line.h"
#include "interpreter/file_commands.h"
#include "services/program_options.h"

namespace {

constexpr owl::ExitStatus statuses[] = {
    {"0", "the command did what it says"},
    {"1", "it did not, or the command line could not be taken; no file was touched"},
};

constexpr owl::ProgramTexts texts{
    "owlcmd",
    "Usage: owlcmd /C \"COPY source destination\"\n"
    "       owlcmd /C \"ERASE name\"    (DEL is the same)\n"
    "       owlcmd --help | --version\n",
    "The command interpreter that owlpatch and owlsave hand their COPY and ERASE lines to;\n"
    "it is installed beside them and is seldom run by hand.\n"
    "\n"
    "Run it in the folder the command is for: that folder is its drive C:, and the names are\n"
    "DOS names on it; no file outside the folder is reached.\n",
    false,
    "Reads:   the source of COPY.\n"
    "Changes: the destination of COPY (replaced only by a complete copy), the file ERASE names.\n"
    "Undo:    none; a replaced or erased file is gone, so keep a copy of what matters.\n",
    statuses,
    false,
    {"Scripted use (a backup copy of the game's executable):", "", "/C \"COPY VYR.EXE VYR.BAK\""},
    true,
};

}  // namespace

int main(int argc, char** argv) {
  using namespace owl;
  take_command_line(argc, argv, texts);
  const std::optional<std::string> command = interpreter_command_text(argc, argv);
  if (!command) {
    std::fputs("Usage: owlcmd /C command\r\n", stderr);
    return 1;
  }
  const CommandLine line = parse_command_line(without_outer_quotes(*command));
  Outcome outcome;
  if (!line.refusal.empty()) {
    outcome.lines.push_back(line.refusal);
  } else if (line.verb == Verb::copy) {
    outcome = copy_file(line.names[0], line.parameters[0], line.names[1], line.parameters[1]);
  } else if (line.verb == Verb::erase) {
    outcome = erase_file(line.names[0], line.parameters[0]);
  } else {
    outcome.done = true;  // a blank line asks for nothing
  }

  for (const std::string& text : outcome.lines) std::printf("%s\r\n", text.c_str());
  return std::fflush(stdout) == 0 && outcome.done ? 0 : 1;
}
