// A stand-in owlcmd.exe that holds a run at a gate, for a copied program folder: it writes one
// byte into the fifo named by GATE_ARRIVED, waits for one byte from the fifo named by
// GATE_OPEN, then runs the interpreter named by GATE_NEXT with its own command line and ends
// with its status. A gate closed without a byte ends it with status 3 and nothing done.
#include <windows.h>

#include <string>

namespace {

std::wstring variable(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD n = GetEnvironmentVariableW(name, value, sizeof value / sizeof value[0]);
  return n == 0 || n >= sizeof value / sizeof value[0] ? std::wstring() : std::wstring(value, n);
}

HANDLE open_fifo(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

}  // namespace

int main() {
  const std::wstring arrived = variable(L"GATE_ARRIVED");
  const std::wstring gate = variable(L"GATE_OPEN");
  std::wstring next = variable(L"GATE_NEXT");
  if (arrived.empty() || gate.empty() || next.empty()) return 2;

  const HANDLE arrived_file = open_fifo(arrived, GENERIC_WRITE);
  DWORD done = 0;
  if (arrived_file == INVALID_HANDLE_VALUE || !WriteFile(arrived_file, "a", 1, &done, nullptr) ||
      done != 1) {
    return 2;
  }
  CloseHandle(arrived_file);

  const HANDLE gate_file = open_fifo(gate, GENERIC_READ);
  if (gate_file == INVALID_HANDLE_VALUE) return 2;
  char got = 0;
  const bool opened = ReadFile(gate_file, &got, 1, &done, nullptr) && done == 1;
  CloseHandle(gate_file);
  if (!opened) return 3;

  std::wstring line = GetCommandLineW();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(next.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &child)) {
    return 127;
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(child.hProcess, &status);
  return static_cast<int>(status);
}
