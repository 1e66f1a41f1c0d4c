// A child for the process tests: its command text (after "/C") is a handle value in hex; it
// writes "open" when that handle is valid in it and "closed" otherwise, then "input" and the
// number of bytes its standard input gives before its end, to standard output and to
// standard error (which share one pipe).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/host/windows/command_line.h"

int main() {
  const wchar_t* line = GetCommandLineW();
  const std::u16string copy(line, line + wcslen(line));
  const auto text = owl::host::windows::command_text(copy);
  if (!text) return 2;
  const std::string hex(text->begin(), text->end());
  const auto handle = reinterpret_cast<HANDLE>(std::strtoull(hex.c_str(), nullptr, 16));
  DWORD flags = 0;
  std::string out = GetHandleInformation(handle, &flags) ? "open" : "closed";
  char buffer[256];
  DWORD got = 0;
  std::size_t total = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
    total += got;
  }
  out += " input " + std::to_string(total);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written,
            nullptr);
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), " err", 4, &written, nullptr);
  return 0;
}
