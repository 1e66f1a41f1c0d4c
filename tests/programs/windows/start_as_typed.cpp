// Starts the program beside it with the unsplit command line in OWL_TYPED_LINE exactly as it
// is there (e.g. `owlcmd.exe /C "COPY A B"`), as cmd would start a line typed at its prompt:
// wine's own start quotes every argument again, so a test cannot give a line such as `/C "`
// through it. Its standard streams are this program's; it ends with the child's exit code,
// status 3 when no child could be started.
#include <windows.h>

#include <string>

int main() {
  std::wstring line(32768, L'\0');
  const DWORD n =
      GetEnvironmentVariableW(L"OWL_TYPED_LINE", line.data(), static_cast<DWORD>(line.size()));
  if (n == 0 || n >= line.size()) return 3;
  line.resize(n);
  std::wstring folder(MAX_PATH, L'\0');
  folder.resize(GetModuleFileNameW(nullptr, folder.data(), static_cast<DWORD>(folder.size())));
  folder.resize(folder.find_last_of(L'\\') + 1);
  const std::wstring program = folder + line.substr(0, line.find(L' '));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &child)) {
    return 3;
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 3;
  GetExitCodeProcess(child.hProcess, &code);
  return static_cast<int>(code);
}
