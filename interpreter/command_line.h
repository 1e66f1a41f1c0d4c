// The command text that owlcmd is given, taken apart into its command and parameters. Pure:
// text in, command or refusal out; nothing on disk is looked at.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/drive/dos_name.h"

namespace owl {

enum class Verb { nothing, copy, erase };

struct CommandLine {
  Verb verb = Verb::nothing;            // nothing: a blank line, or a refused one
  std::vector<std::string> parameters;  // as typed
  std::vector<dos::Name> names;         // the parameters parsed as DOS names
  std::string refusal;                  // the message when the line is refused whole
};

// The command text as a user types it, one pair of quotes around the whole of it dropped: a
// text of at least two characters that begins and ends with a quote, without those two. So
// /C "COPY A B" and /C COPY A B give one command; the programs' own texts begin with COPY or
// ERASE and are taken as they are.
std::string_view without_outer_quotes(std::string_view text);

// Words are separated by blanks and tabs; the first is the command (COPY, ERASE or DEL, in
// any case). A line that is not exactly the command's parameters, each a valid DOS name
// without wildcards, is refused whole.
CommandLine parse_command_line(std::string_view text);

}  // namespace owl
