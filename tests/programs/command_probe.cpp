// Runs the patcher's console with a script of steps given as arguments, so that tests can see
// run_command in a terminal or a stream:
//   line:T (print_line) | text:T (print_text) | run:T (run_command) | repeat:N,C (run_command
//   of N copies of the character C) | key (waits for a key)
// and then ends the run. Texts take \r, \n and \0 escapes. A first argument "as:owlsave" makes
// it describe itself as the converter does (Ctrl+C only at a typed line).
#include <cstdlib>
#include <string>
#include <string_view>

#include "converter/program_info.h"
#include "patcher/program_info.h"
#include "services/console/commands.h"
#include "services/console/console.h"

namespace {

std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char next = i + 1 < text.size() ? text[i + 1] : ' ';
    if (text[i] == '\\' && (next == 'r' || next == 'n' || next == '0')) {
      ++i;
      out += next == 'r' ? '\r' : next == 'n' ? '\n' : '\0';
    } else {
      out += text[i];
    }
  }
  return out;
}

// Described as the patcher describes itself.
constexpr const owl::ProgramInfo& kPatcher = owl::kOwlpatch;

}  // namespace

int main(int argc, char** argv) {
  const bool as_converter = argc > 1 && std::string_view(argv[1]) == "as:owlsave";
  owl::start_program(as_converter ? owl::kOwlsave : kPatcher);
  for (int i = as_converter ? 2 : 1; i < argc; ++i) {
    const std::string step = argv[i];
    const std::size_t colon = step.find(':');
    const std::string verb = step.substr(0, colon);
    const std::string arg = colon == std::string::npos ? "" : unescape(step.substr(colon + 1));
    if (verb == "line") {
      owl::print_line(arg);
    } else if (verb == "text") {
      owl::print_text(arg);
    } else if (verb == "run") {
      owl::run_command(arg);
    } else if (verb == "repeat") {
      const std::size_t comma = arg.find(',');
      owl::run_command(std::string(std::strtoul(arg.c_str(), nullptr, 10), arg.at(comma + 1)));
    } else if (verb == "key") {
      while (owl::poll_key().empty()) owl::check_break();
    } else {
      return 2;
    }
  }
  owl::end_program();
}
