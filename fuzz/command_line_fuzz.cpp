// Fuzzes owlcmd's command-line parser: a line is either refused whole or taken as exactly the
// command's parameters, each a valid DOS name; the same words joined by one blank read the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interpreter/command_line.h"
#include "services/drive/dos_name.h"

namespace {

// The oracle for the parser's word split, built another way: one pass that ends a word at
// every blank or tab, rather than the parser's skip-then-scan.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (c != ' ' && c != '\t') {
      word.push_back(c);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

[[noreturn]] void fail(std::string_view what, std::string_view text, const owl::CommandLine& line) {
  std::fprintf(stderr,
               "command_line_fuzz: %s\n  line: \"%.*s\"\n  verb %d, %zu parameters, "
               "refusal \"%s\"\n",
               std::string(what).c_str(), static_cast<int>(text.size()), text.data(),
               static_cast<int>(line.verb), line.parameters.size(), line.refusal.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const owl::CommandLine line = owl::parse_command_line(text);
  auto check = [&](bool ok, std::string_view what) {
    if (!ok) fail(what, text, line);
  };

  // What the line should give: the first word picks the command and its parameter count; the
  // line is taken only with exactly that many, each a valid DOS name.
  const std::vector<std::string> words = words_of(text);
  owl::Verb verb = owl::Verb::nothing;
  std::size_t wanted = 0;
  if (!words.empty()) {
    const std::string command = upper(words[0]);
    if (command == "COPY") {
      verb = owl::Verb::copy;
      wanted = 2;
    } else if (command == "ERASE" || command == "DEL") {
      verb = owl::Verb::erase;
      wanted = 1;
    }
  }
  bool acceptable = verb != owl::Verb::nothing && words.size() == wanted + 1;
  for (std::size_t i = 1; acceptable && i < words.size(); ++i)
    acceptable = owl::dos::parse_name(words[i]).error == 0;

  // The words joined by one blank read the same.
  std::string joined;
  for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
  const owl::CommandLine again = owl::parse_command_line(joined);
  check(again.verb == line.verb && again.parameters == line.parameters &&
            again.refusal == line.refusal,
        "the words joined by one blank read differently");

  if (words.empty()) {
    check(line.verb == owl::Verb::nothing && line.refusal.empty() && line.parameters.empty(),
          "a blank line is not just nothing");
    return 0;
  }
  if (!acceptable) {
    check(line.verb == owl::Verb::nothing, "a line that breaks the rules was taken");
    check(!line.refusal.empty(), "a refused line without a message");
    check(line.parameters.empty() && line.names.empty(), "a refused line kept parameters");
    if (verb == owl::Verb::nothing)
      check(line.refusal == "Bad command or file name", "unknown command, other message");
    return 0;
  }

  check(line.verb == verb, "a valid line was refused or read as another command");
  check(line.refusal.empty(), "a taken line with a refusal message");
  check(line.parameters.size() == wanted && line.names.size() == wanted,
        "not exactly the command's parameters");
  for (std::size_t i = 0; i < wanted; ++i) {
    check(line.parameters[i] == words[i + 1], "a parameter is not the word as typed");
    const owl::dos::Name name = owl::dos::parse_name(line.parameters[i]);
    check(name.error == 0 && line.names[i].error == 0 && line.names[i].qualified == name.qualified,
          "a parameter's name is not its parse");
  }

  return 0;
}
