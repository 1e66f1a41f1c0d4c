// One command line run through the command interpreter (owlcmd beside the program, or the
// absolute path in COMSPEC). The outcome of the command is not looked at.
#pragma once

#include <source_location>
#include <string_view>

namespace owl {

// Runs "/C" and the command text (at most 124 bytes and no NUL, else error 5) in the interpreter
// and waits for it; its output is shown from the current output position. An interpreter that
// cannot be started ends the run with error 5 (7 when memory is short); the report names
// the caller's line, and the interpreter on a line under it. A Ctrl+C that ended the
// interpreter is the run's break right after its output where the break acts at every step.
void run_command(std::string_view command_text,
                 std::source_location where = std::source_location::current());

}  // namespace owl
