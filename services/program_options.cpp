#include "services/program_options.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace owl {

namespace {

// Writes the text whole and ends the process; a failed write (a closed pipe) is a failure too.
[[noreturn]] void print_and_exit(std::FILE* stream, std::string_view text, int status) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  const bool flushed = std::fflush(stream) == 0;
  std::exit(written && flushed ? status : 1);
}

}  // namespace

void take_command_line(int argc, const char* const* argv, const ProgramTexts& texts) {
  if (argc <= 1) return;
  if (argc == 2) {
    const std::string_view only = argv[1];
    if (only == "--help") {
      std::fwrite(texts.usage.data(), 1, texts.usage.size(), stdout);
      std::fputs("\n", stdout);
      print_and_exit(stdout, texts.help, 0);
    }
    if (only == "--version") {
      std::fwrite(texts.name.data(), 1, texts.name.size(), stdout);
      print_and_exit(stdout, " " OWL_VERSION "\n", 0);
    }
  }
  if (!texts.own_arguments) refuse_command_line(texts);
}

void refuse_command_line(const ProgramTexts& texts) {
  std::fwrite(texts.usage.data(), 1, texts.usage.size(), stderr);
  std::fputs("Try '", stderr);
  std::fwrite(texts.name.data(), 1, texts.name.size(), stderr);
  print_and_exit(stderr, " --help' for more information.\n", 2);
}

}  // namespace owl
