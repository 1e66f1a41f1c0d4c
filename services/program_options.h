// The host's command-line conventions, the same for every program: --help, --version, and a
// usage message for a command line the program cannot take. The design itself ignores the
// command line; with no argument a program runs exactly as designed.
#pragma once

#include <string_view>

namespace owl {

struct ProgramTexts {
  std::string_view name;   // the program's name, as typed to run it
  std::string_view usage;  // the usage lines, each ending with a line end
  std::string_view help;   // what --help prints after the usage lines
  // Whether a command line other than a lone --help or --version is the program's own (its
  // normal arguments); otherwise every argument is refused.
  bool own_arguments = false;
};

// Looks at the command line before the program starts: a lone "--help" prints the usage and
// the help to standard output and ends with status 0, a lone "--version" the name and version;
// any other argument prints the usage to standard error and ends with status 2, unless the
// program takes arguments of its own. Returns only when the program is to run.
void take_command_line(int argc, const char* const* argv, const ProgramTexts& texts);

// Prints the usage to standard error and ends the process with status 2: the answer to a
// command line the program cannot take.
[[noreturn]] void refuse_command_line(const ProgramTexts& texts);

}  // namespace owl
