// The unsplit command line of this Windows process.
#include <windows.h>

#include <cwchar>

#include "services/host/windows/command_line.h"

namespace owl::host::windows {

std::optional<std::string> own_command_text() {
  const wchar_t* line = GetCommandLineW();
  const std::u16string units(line, line + std::wcslen(line));
  const std::optional<std::u16string_view> text = command_text(units);
  if (!text) return std::nullopt;
  return command_text_bytes(*text);
}

}  // namespace owl::host::windows
