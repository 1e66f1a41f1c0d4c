// A program that keeps a file to itself, as a running game holds its executable: its command
// text (after "/C") names the file, which it opens with no sharing at all; it writes "held" once it
// has the file (or "not held" and ends with 1) and keeps it until its standard input ends.
#include <windows.h>

#include <cwchar>
#include <string>

#include "services/host/windows/command_line.h"

int main() {
  const wchar_t* line = GetCommandLineW();
  const auto text =
      owl::host::windows::command_text(std::u16string(line, line + std::wcslen(line)));
  if (!text) return 2;
  const std::wstring name(text->begin(), text->end());
  const HANDLE held = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  const std::string said = held != INVALID_HANDLE_VALUE ? "held\n" : "not held\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), said.data(), static_cast<DWORD>(said.size()), &written,
            nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
  }
  CloseHandle(held);
  return 0;
}
