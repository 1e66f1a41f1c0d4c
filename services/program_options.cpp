#include "services/program_options.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace owl {

namespace {

// Writes the text whole and ends the process; a failed write (a closed pipe) is a failure too.
[[noreturn]] void print_and_exit(std::FILE* stream, std::string_view text, int status) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  const bool flushed = std::fflush(stream) == 0;
  std::exit(written && flushed ? status : 1);
}

void add_status(std::string& text, std::string_view status, std::string_view meaning) {
  constexpr std::size_t column = 9;
  text += "  ";
  text += status;
  text.append(status.size() < column ? column - status.size() : 1, ' ');
  text += meaning;
  text += '\n';
}

// The keys as a POSIX shell pipes them: printf 'aREPORT.TXT\n\n' | program.
std::string posix_pipe(std::string_view keys, std::string_view program) {
  std::string line = "printf '";
  for (const char c : keys) {
    if (c == '\n') {
      line += "\\n";
    } else {
      line += c;
    }
  }
  return line + "' | " + std::string(program);
}

// The keys as cmd pipes them, one echo per line: (echo aREPORT.TXT& echo.) | program.exe. A last
// line without a line end cannot be echoed; the example keys always end with one.
std::string cmd_pipe(std::string_view keys, std::string_view program) {
  std::string line = "(";
  std::size_t start = 0;
  while (start < keys.size()) {
    std::size_t end = keys.find('\n', start);
    if (end == std::string_view::npos) end = keys.size();
    if (start > 0) line += "& ";
    const std::string_view piece = keys.substr(start, end - start);
    line += piece.empty() ? std::string("echo.") : "echo " + std::string(piece);
    start = end + 1;
  }
  return line + ") | " + std::string(program);
}

}  // namespace

std::string help_text(const ProgramTexts& texts, const host::Conventions& host) {
  const std::string program = std::string(texts.name) + std::string(host.program_suffix);
  std::string text(texts.usage);
  text += '\n';
  text += texts.about;
  if (texts.starts_interpreter) {
    // The last paragraph of about says where the program runs; the interpreter belongs there.
    if (text.ends_with('\n')) text.pop_back();
    text += " It runs the command interpreter owlcmd";
    text += host.program_suffix;
    text += host.interpreter_from_environment ? " from its own folder (or COMSPEC).\n"
                                              : " from its own folder.\n";
  }
  text += '\n';
  text += texts.files;
  text += "\nExit status:\n";
  for (const ExitStatus& status : texts.statuses) add_status(text, status.status, status.meaning);
  if (texts.console) {
    add_status(text, std::to_string(128 + host::interrupt_signal), host.stop_meaning);
    text +=
        "\nWhere the cause is known, a line under a fatal report says what to do: too many files\n"
        "open, a full disk, a file in use by another program or read-only, a read-only folder,\n"
        "a name that breaks the DOS rules.\n";
  }
  text += '\n';
  text += texts.example.title;
  text += "\n  ";
  if (!texts.example.keys.empty()) {
    text += host.cmd_examples ? cmd_pipe(texts.example.keys, program)
                              : posix_pipe(texts.example.keys, program);
  } else {
    text += program;
    text += ' ';
    text += texts.example.arguments;
  }
  text += '\n';
  return text;
}

void take_command_line(int argc, const char* const* argv, const ProgramTexts& texts) {
  if (argc <= 1) return;
  if (argc == 2) {
    const std::string_view only = argv[1];
    if (only == "--help") print_and_exit(stdout, help_text(texts, host::conventions()), 0);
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

std::optional<std::string> interpreter_command_text(int argc, char** argv) {
  return host::interpreter_command_text(argc, argv);
}

}  // namespace owl
