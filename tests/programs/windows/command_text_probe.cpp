// Writes the command text of its own unsplit command line (after its name and "/C") as
// hexadecimal UTF-16 units, so that a test sees exactly what a started interpreter gets.
// Status 2 when the line holds no "/C".
#include <windows.h>

#include <cstdio>
#include <string>

#include "services/host/windows/command_line.h"

int main() {
  const wchar_t* line = GetCommandLineW();
  const std::u16string copy(line, line + wcslen(line));
  const auto text = owl::host::windows::command_text(copy);
  if (!text) return 2;
  std::string out;
  for (char16_t unit : *text) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X ", static_cast<unsigned>(unit));
    out += hex;
  }
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written,
            nullptr);
  return 0;
}
