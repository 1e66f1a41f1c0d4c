// A stand-in interpreter for the process tests. With EXIT_PROBE_CODE set (C notation, 0x for
// hex) it ends with that code at once, having done nothing, whatever its command. Otherwise its
// command text (after "/C") is "exit N": the same with N; or "wait": it writes its process
// number and a line end, then reads its standard input to the end and ends with code 7.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "services/host/windows/command_line.h"

int main() {
  const wchar_t* line = GetCommandLineW();
  const std::u16string copy(line, line + wcslen(line));
  const auto text = owl::host::windows::command_text(copy);
  if (!text) return 2;
  if (const char* code = std::getenv("EXIT_PROBE_CODE")) {
    ExitProcess(static_cast<UINT>(std::strtoul(code, nullptr, 0)));
  }
  const std::string command(text->begin(), text->end());
  if (command.starts_with("exit ")) {
    ExitProcess(static_cast<UINT>(std::strtoul(command.c_str() + 5, nullptr, 0)));
  }
  if (command != "wait") return 3;
  const std::string pid = std::to_string(GetCurrentProcessId()) + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), pid.data(), static_cast<DWORD>(pid.size()), &written,
            nullptr);
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
  }
  return 7;
}
