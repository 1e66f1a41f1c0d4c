#include "interpreter/command_line.h"

#include <cstddef>

#include "services/code_page.h"
#include "services/errors.h"

namespace owl {
namespace {

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    const std::size_t start = at;
    while (at < text.size() && text[at] != ' ' && text[at] != '\t') ++at;
    // Trailing blanks leave an empty stretch here; kept as a word, it would count as a parameter.
    if (at > start) words.emplace_back(text.substr(start, at - start));
  }
  return words;
}

CommandLine refuse(std::string message) {
  CommandLine line;
  line.refusal = std::move(message);
  return line;
}

}  // namespace

std::string_view without_outer_quotes(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

CommandLine parse_command_line(std::string_view text) {
  std::vector<std::string> words = split_words(text);
  if (words.empty()) return {};

  Verb verb = Verb::nothing;
  std::size_t wanted = 0;
  if (same_letters(words[0], "COPY")) {
    verb = Verb::copy;
    wanted = 2;
  } else if (same_letters(words[0], "ERASE") || same_letters(words[0], "DEL")) {
    verb = Verb::erase;
    wanted = 1;
  } else {
    return refuse("Bad command or file name");
  }

  words.erase(words.begin());
  if (words.size() < wanted) return refuse("Required parameter missing");
  if (words.size() > wanted) return refuse("Too many parameters - " + words[wanted]);

  CommandLine line;
  for (const std::string& word : words) {
    if (word.find_first_of("*?") != std::string::npos) {
      return refuse("Wildcards not allowed - " + word);
    }
    dos::Name name = dos::parse_name(word);
    if (name.device) return refuse("Invalid file name - " + word);
    if (name.error == error::device_unavailable) return refuse("No such drive - " + word);
    if (name.error != 0) return refuse("Invalid file name - " + word);
    line.names.push_back(std::move(name));
  }
  line.verb = verb;
  line.parameters = std::move(words);
  return line;
}

}  // namespace owl
