#include "services/host/windows/processes.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "services/host/windows/command_line.h"
#include "services/host/windows/faults.h"
#include "services/host/windows/wide_text.h"

namespace owl {
namespace {

// The running child, for the ending handler: its process handle, or null.
std::atomic<HANDLE> g_running{nullptr};

using host::windows::narrow;
using host::windows::utf16;

// The system's words for an error code.
std::string words_for(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words = n > 0 ? narrow(text, n) : "error " + std::to_string(code);
  LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) {
    words.pop_back();
  }
  return words;
}

class WindowsProcesses final : public host::Processes {
 public:
  ~WindowsProcesses() override { end_handles(); }

  host::Fault start(const std::string& program, const std::vector<std::string>& argv,
                    bool empty_input, std::string& reason) override {
    end_handles();
    // The interpreter's one shape: its name, "/C" and the command text, unsplit.
    if (argv.size() < 2 || (argv[argv.size() - 2] != "/C" && argv[argv.size() - 2] != "/c")) {
      reason = "a child on Windows takes \"/C\" and one command text";
      return host::Fault::unsupported;
    }
    const std::u16string path = program_file(program);
    const std::optional<std::u16string> line = host::windows::interpreter_command_line(
        path, host::windows::command_text_units(argv.back()));
    if (!line) {
      reason = "the command text cannot be carried by a Windows command line";
      return host::Fault::refused;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end_, &write_end, &inherit, 0)) return failed(reason);
    SetHandleInformation(read_end_, HANDLE_FLAG_INHERIT, 0);
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE nul = INVALID_HANDLE_VALUE;
    if (empty_input) {
      nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                        OPEN_EXISTING, 0, nullptr);
      input = nul;
    }
    // Only the pipe and the input reach the child: every other inheritable handle of this
    // process stays here.
    std::vector<HANDLE> handles{write_end};
    if (input != nullptr && input != INVALID_HANDLE_VALUE && input != write_end) {
      DWORD flags = 0;
      if (GetHandleInformation(input, &flags)) {
        SetHandleInformation(input, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        handles.push_back(input);
      }
    }
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    host::Fault fault = host::Fault::none;
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size) ||
        !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                   handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
      fault = failed(reason);
    }
    PROCESS_INFORMATION process{};
    if (fault == host::Fault::none) {
      STARTUPINFOEXW startup{};
      startup.StartupInfo.cb = sizeof startup;
      startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
      startup.StartupInfo.hStdInput = input;
      startup.StartupInfo.hStdOutput = write_end;
      startup.StartupInfo.hStdError = write_end;
      startup.lpAttributeList = list;
      std::wstring mutable_line(line->begin(), line->end());
      const std::wstring application(path.begin(), path.end());
      // Suspended until it is in the job, so that nothing it starts escapes the job.
      if (!CreateProcessW(application.c_str(), mutable_line.data(), nullptr, nullptr, TRUE,
                          EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr, nullptr,
                          &startup.StartupInfo, &process)) {
        fault = failed(reason);
      }
      DeleteProcThreadAttributeList(list);
    }
    if (fault == host::Fault::none) {
      join_job(process.hProcess);
      ResumeThread(process.hThread);
    }
    // Our copy of the write end goes, so that the read ends when the child's writers are gone.
    CloseHandle(write_end);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (fault != host::Fault::none) {
      end_handles();
      return fault;
    }
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    g_running.store(process_);
    return host::Fault::none;
  }

  std::size_t read_output(char* buffer, std::size_t size) override {
    if (read_end_ == nullptr) return 0;
    DWORD got = 0;
    const DWORD most = size > 65536 ? 65536 : static_cast<DWORD>(size);
    // A broken pipe is the end: every writer is gone.
    if (!ReadFile(read_end_, buffer, most, &got, nullptr)) return 0;
    return got;
  }

  host::Ending wait() override {
    host::Ending ending = host::Ending::otherwise;
    DWORD code = 0;
    if (process_ != nullptr && WaitForSingleObject(process_, INFINITE) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process_, &code)) {
      ending = code == STATUS_CONTROL_C_EXIT ? host::Ending::interrupted : host::Ending::exited;
    }
    end_handles();
    return ending;
  }

  std::string own_folder() override {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (n == 0) return {};
      if (n < path.size()) {
        path.resize(n);
        break;
      }
      path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return {};
    std::string folder = narrow(path.data(), slash);
    for (char& c : folder) {
      if (c == '\\') c = '/';
    }
    return folder + '/';
  }

  std::string environment(const std::string& name) override {
    const std::u16string name16 = utf16(name);
    const std::wstring wide(name16.begin(), name16.end());
    const DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(wide.c_str(), value.data(), n);
    return narrow(value.data(), got);
  }

 private:
  // A program named without an extension is its .exe, as Windows names programs (the
  // interpreter beside the running program is "owlcmd" to the services).
  static std::u16string program_file(const std::string& program) {
    std::u16string path = utf16(program);
    const std::size_t name = path.find_last_of(u"\\/");
    if (path.find(u'.', name == std::u16string::npos ? 0 : name) == std::u16string::npos) {
      path += u".exe";
    }
    return path;
  }

  // Puts the child into the job that ends it with this process, however this one ends (the
  // last handle of the job goes with it). Where no such job can be had (an outer job that
  // forbids it), the child runs without.
  void join_job(HANDLE child) {
    if (job_ == nullptr) {
      job_ = CreateJobObjectW(nullptr, nullptr);
      if (job_ == nullptr) return;
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      if (!SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits)) {
        CloseHandle(job_);
        job_ = nullptr;
        return;
      }
    }
    AssignProcessToJobObject(job_, child);
  }

  static host::Fault failed(std::string& reason) {
    const DWORD code = GetLastError();
    reason = words_for(code);
    return host::windows::fault_of(code);
  }

  void end_handles() {
    if (process_ != nullptr) {
      g_running.store(nullptr);
      CloseHandle(process_);
      process_ = nullptr;
    }
    if (read_end_ != nullptr) {
      CloseHandle(read_end_);
      read_end_ = nullptr;
    }
  }

  HANDLE read_end_ = nullptr;
  HANDLE process_ = nullptr;
  HANDLE job_ = nullptr;  // not inheritable, never closed: it lives as long as this process
};

}  // namespace

namespace host::windows {
std::unique_ptr<host::Processes> make_processes() {
  return std::make_unique<WindowsProcesses>();
}
}  // namespace host::windows

// A Windows child has no signal to clean up on: it is ended at once and waited for.
void host::stop_running_child() noexcept {
  if (const HANDLE child = g_running.load(); child != nullptr) {
    TerminateProcess(child, 1);
    WaitForSingleObject(child, 5000);
  }
}

}  // namespace owl
