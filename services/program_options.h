// The host's command-line conventions, the same for every program: --help, --version, and a
// usage message for a command line the program cannot take. The dialogue takes nothing from
// the command line; with no argument a program runs as players and their scripts know it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "services/host/host.h"

namespace owl {

// One exit status of a program and what it means ("5 to 76" for a range).
struct ExitStatus {
  std::string_view status;
  std::string_view meaning;
};

// A scripted run: the keys a pipe gives the program ("\n" for Enter; a key with no line end
// after it is a single key), or else the arguments after its name. Plain characters only: no
// quote, percent sign or shell operator.
struct Example {
  std::string_view title;  // the line above the example, ending with ':'
  std::string_view keys;
  std::string_view arguments;
};

// What a program says of itself, once; the services render it for the host.
struct ProgramTexts {
  std::string_view name;   // the program's name, as typed to run it
  std::string_view usage;  // the usage lines, each ending with a line end
  std::string_view about;  // what it does and where it runs, paragraphs ending with a line end
  // Whether it starts the command interpreter owlcmd from its own folder (the host says how
  // else it may be named).
  bool starts_interpreter = false;
  std::string_view files;  // the Reads:, Changes: and Undo: lines
  std::span<const ExitStatus> statuses;
  // Whether the console services run it: a stop from outside gives the host's stop statuses.
  bool console = false;
  Example example;
  // Whether a command line other than a lone --help or --version is the program's own (its
  // normal arguments); otherwise every argument is refused.
  bool own_arguments = false;
};

// The text --help prints, for a host with these conventions: the usage, what the program says
// of itself, its statuses and its example in the host's own terms.
std::string help_text(const ProgramTexts& texts, const host::Conventions& host);

// Looks at the command line before the program starts: a lone "--help" prints the help for the
// real host to standard output and ends with status 0, a lone "--version" the name and version;
// any other argument prints the usage to standard error and ends with status 2, unless the
// program takes arguments of its own. Returns only when the program is to run.
void take_command_line(int argc, const char* const* argv, const ProgramTexts& texts);

// For a command interpreter: the text after "/C" that it was started with, as the host hands
// it over (host::interpreter_command_text); nothing when its command line holds none.
std::optional<std::string> interpreter_command_text(int argc, char** argv);

// Prints the usage to standard error and ends the process with status 2: the answer to a
// command line the program cannot take.
[[noreturn]] void refuse_command_line(const ProgramTexts& texts);

}  // namespace owl
