#include "services/host/windows/command_line.h"

#include "services/code_page.h"

namespace owl::host::windows {
namespace {

constexpr std::size_t kMaxCommandLine = 32767;  // CreateProcessW's limit, its NUL included

bool is_blank(char16_t c) {
  return c == u' ' || c == u'\t';
}

}  // namespace

std::optional<std::u16string> interpreter_command_line(std::u16string_view program,
                                                       std::u16string_view text) {
  // The child finds the end of a quoted program name at the next quote, with no escapes.
  if (program.find_first_of(std::u16string_view(u"\"\0", 2)) != std::u16string_view::npos) {
    return std::nullopt;
  }
  if (text.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  std::u16string line;
  line.reserve(program.size() + text.size() + 6);
  line += u'"';
  line += program;
  line += u"\" /C ";
  line += text;
  if (line.size() + 1 > kMaxCommandLine) return std::nullopt;
  return line;
}

std::optional<std::u16string_view> command_text(std::u16string_view command_line) {
  std::size_t at = 0;
  // The program name: quoted up to the next quote, or up to the first blank.
  if (!command_line.empty() && command_line[0] == u'"') {
    const std::size_t end = command_line.find(u'"', 1);
    at = end == std::u16string_view::npos ? command_line.size() : end + 1;
  } else {
    while (at < command_line.size() && !is_blank(command_line[at])) ++at;
  }
  while (at < command_line.size() && is_blank(command_line[at])) ++at;
  const std::u16string_view rest = command_line.substr(at);
  if (rest.size() < 2 || rest[0] != u'/' || (rest[1] != u'C' && rest[1] != u'c')) {
    return std::nullopt;
  }
  if (rest.size() == 2) return rest.substr(2);  // "/C" and an empty text
  if (!is_blank(rest[2])) return std::nullopt;  // "/CX" is no "/C"
  return rest.substr(3);
}

std::u16string command_text_units(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size());
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Code page 437 lies in the basic plane: one unit each.
    units +=
        byte < 128 ? static_cast<char16_t>(byte) : static_cast<char16_t>(unicode_from_cp437(byte));
  }
  return units;
}

std::optional<std::string> command_text_bytes(std::u16string_view units) {
  std::string bytes;
  bytes.reserve(units.size());
  for (char16_t unit : units) {
    if (unit < 128) {
      bytes += static_cast<char>(unit);
      continue;
    }
    const unsigned char byte = cp437_from_unicode(unit);
    if (byte < 128) return std::nullopt;  // none, or a glyph of a control byte
    bytes += static_cast<char>(byte);
  }
  return bytes;
}

}  // namespace owl::host::windows
