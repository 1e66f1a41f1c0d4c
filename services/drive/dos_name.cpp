#include "services/drive/dos_name.h"

#include <array>
#include <cstddef>

#include "services/code_page.h"
#include "services/errors.h"

namespace owl::dos {
namespace {

constexpr std::size_t kMaxQualified = 129;

constexpr std::array<std::string_view, 8> kDeviceWords = {"KYBD", "SCRN", "CONS", "COM1",
                                                          "COM2", "LPT1", "LPT2", "LPT3"};

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// Characters a DOS name may not hold anywhere (the colon after a drive letter is taken off
// before this is asked). A blank is refused too: such a name could not be handed whole to
// the command interpreter.
bool allowed(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 32 || byte == 127) return false;
  switch (c) {
    case ' ':
    case '*':
    case '?':
    case '"':
    case '|':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
      return false;
    default:
      return true;
  }
}

bool begins_with_device_word(std::string_view text) {
  for (std::string_view word : kDeviceWords) {
    if (text.size() > word.size() && text[word.size()] == ':' &&
        same_letters(text.substr(0, word.size()), word)) {
      return true;
    }
  }
  return false;
}

// One component in 8+3 form: at most 8 characters before the one dot (a longer name
// without a dot is cut to 8), the extension cut to 3, a trailing dot dropped. Returns false
// for a misplaced or second dot, or more than 8 characters before a dot.
bool shorten(std::string_view part, std::string& out) {
  const std::size_t dot = part.find('.');
  if (dot == std::string_view::npos) {
    out.assign(part.substr(0, 8));
    return true;
  }
  if (dot == 0 || dot > 8) return false;
  std::string_view extension = part.substr(dot + 1);
  if (extension.find('.') != std::string_view::npos) return false;
  out.assign(part.substr(0, dot));
  if (!extension.empty()) {
    out += '.';
    out.append(extension.substr(0, 3));
  }
  return true;
}

Name refused(int error, bool device = false) {
  Name name;
  name.error = error;
  name.device = device;
  return name;
}

}  // namespace

Name parse_name(std::string_view text) {
  if (text.empty()) return refused(error::bad_file_name);
  if (begins_with_device_word(text)) return refused(error::device_unavailable, true);

  std::string_view rest = text;
  if (rest.size() >= 2 && rest[1] == ':') {
    const char drive = ascii_upper(rest[0]);
    if (drive >= 'A' && drive <= 'Z') {
      if (drive != 'C') return refused(error::device_unavailable);
      rest.remove_prefix(2);
    }
  }
  for (char c : rest) {
    if (!is_separator(c) && !allowed(c)) return refused(error::bad_file_name);
  }

  Name name;
  std::size_t start = 0;
  if (!rest.empty() && is_separator(rest[0])) start = 1;  // the root, which is also current
  while (true) {
    std::size_t end = start;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const std::string_view part = rest.substr(start, end - start);
    // An empty part: "C:", "\", a doubled separator, or a trailing one ("DIR\"): a file
    // name is required there.
    if (part.empty()) return refused(error::bad_file_name);
    if (part == "..") {
      if (name.components.empty()) return refused(error::bad_file_name);
      name.components.pop_back();
    } else if (part != ".") {
      std::string component;
      if (!shorten(part, component)) return refused(error::bad_file_name);
      name.components.push_back(std::move(component));
    }
    if (end == rest.size()) break;
    start = end + 1;
  }
  if (name.components.empty()) return refused(error::bad_file_name);  // names the root folder

  name.qualified = "C:";
  for (const std::string& component : name.components) {
    name.qualified += '\\';
    for (char c : component) name.qualified += ascii_upper(c);
  }
  if (name.qualified.size() > kMaxQualified) return refused(error::bad_file_name);
  return name;
}

}  // namespace owl::dos
