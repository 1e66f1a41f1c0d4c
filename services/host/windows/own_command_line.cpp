// The unsplit command line of this Windows process.
#include <windows.h>

#include <cwchar>

#include "services/host/host.h"
#include "services/host/windows/command_line.h"

namespace owl::host {

// Windows hands a program its command line unsplit: the text after "/C" is taken whole, and
// the arguments that the C runtime split from it are not used.
std::optional<std::string> interpreter_command_text(int, char**) {
  const wchar_t* line = GetCommandLineW();
  const std::u16string units(line, line + std::wcslen(line));
  const std::optional<std::u16string_view> text = windows::command_text(units);
  // "/C" alone: blanks after it are no text.
  if (!text || text->find_first_not_of(u" \t") == std::u16string_view::npos) return std::nullopt;
  return windows::command_text_bytes(*text);
}

}  // namespace owl::host
