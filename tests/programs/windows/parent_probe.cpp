// A parent for the process tests: starts windows_exit_probe.exe beside it through the Windows
// host (in its "wait" mode, with this program's standard input), copies what the child writes
// to its own standard output, and ends when the child has ended.
#include <windows.h>

#include <string>

#include "services/host/windows/processes.h"

int main() {
  const auto processes = owl::host::windows::make_processes();
  const std::string child = processes->own_folder() + "windows_exit_probe.exe";
  std::string reason;
  if (processes->start(child, {child, "/C", "wait"}, false, reason) != owl::host::Fault::none) {
    return 2;
  }
  char buffer[256];
  while (const std::size_t got = processes->read_output(buffer, sizeof buffer)) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), buffer, static_cast<DWORD>(got), &written, nullptr);
  }
  processes->wait();
  return 0;
}
