// Child programs through the Windows host under wine: the interpreter's command line, one pipe
// for output and error, empty input, and no handle inherited but the pipe and the input.
#include "services/host/windows/processes.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace owl::host::windows {
namespace {

// Everything the child writes, until every writer is gone.
std::string output_of(host::Processes& processes) {
  std::string out;
  char buffer[256];
  while (const std::size_t got = processes.read_output(buffer, sizeof buffer)) {
    out.append(buffer, got);
  }
  processes.wait();
  return out;
}

std::string hex(HANDLE handle) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)));
  return text;
}

TEST(WindowsProcesses, TheChildGetsThePipeAndNoOtherHandleOfOurs) {
  const auto processes = make_processes();
  const std::string probe = processes->own_folder() + "windows_inherit_probe.exe";
  // An inheritable handle that a child inheriting everything would hold.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE event = CreateEventW(&inherit, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  std::string reason;
  ASSERT_EQ(processes->start(probe, {probe, "/C", hex(event)}, true, reason), host::Fault::none)
      << reason;
  EXPECT_EQ(output_of(*processes), "closed input 0 err");
  // A name without an extension is the program's .exe.
  const std::string bare = processes->own_folder() + "windows_inherit_probe";
  ASSERT_EQ(processes->start(bare, {bare, "/C", hex(event)}, true, reason), host::Fault::none)
      << reason;
  EXPECT_EQ(output_of(*processes), "closed input 0 err");
  CloseHandle(event);
}

TEST(WindowsProcesses, AProgramThatCannotStartComesWithTheSystemsWords) {
  const auto processes = make_processes();
  std::string reason;
  const std::string missing = processes->own_folder() + "no_such_program.exe";
  EXPECT_EQ(processes->start(missing, {missing, "/C", "x"}, true, reason), host::Fault::missing);
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(processes->start(missing, {missing, "x"}, true, reason), host::Fault::unsupported);
}

TEST(WindowsProcesses, OwnFolderAndEnvironment) {
  const auto processes = make_processes();
  const std::string folder = processes->own_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(folder.find('\\'), std::string::npos);
  ASSERT_TRUE(SetEnvironmentVariableW(L"OWL_PROBE_VALUE", L"\u00e9 value"));
  EXPECT_EQ(processes->environment("OWL_PROBE_VALUE"), "\xC3\xA9 value");
  EXPECT_EQ(processes->environment("OWL_NOT_SET_ANYWHERE"), "");
}

// The child ends with its parent: a parent killed while its child runs takes the child along
// (the job that kills on close), though the child would go on until its input ends.
TEST(WindowsProcesses, AKilledParentTakesItsChildAlong) {
  const auto processes = make_processes();
  const std::string parent_path = processes->own_folder() + "windows_parent_probe.exe";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
  ASSERT_TRUE(CreatePipe(&in_read, &in_write, &inherit, 0));
  ASSERT_TRUE(CreatePipe(&out_read, &out_write, &inherit, 0));
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = out_write;
  startup.hStdError = out_write;
  PROCESS_INFORMATION parent{};
  std::wstring line = L"\"" + std::wstring(parent_path.begin(), parent_path.end()) + L"\"";
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &parent));
  CloseHandle(parent.hThread);
  CloseHandle(in_read);
  CloseHandle(out_write);

  // The child's process number, once it runs.
  std::string got;
  char buffer[64];
  DWORD n = 0;
  while (got.find('\n') == std::string::npos &&
         ReadFile(out_read, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    got.append(buffer, n);
  }
  ASSERT_NE(got.find('\n'), std::string::npos) << got;
  const HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                   static_cast<DWORD>(std::stoul(got)));
  ASSERT_NE(child, nullptr);

  ASSERT_TRUE(TerminateProcess(parent.hProcess, 9));
  WaitForSingleObject(parent.hProcess, INFINITE);
  // A child that outlived its parent ends now by itself, with its own code.
  CloseHandle(in_write);
  WaitForSingleObject(child, INFINITE);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(child, &code));
  EXPECT_NE(code, 7u) << "the child outlived its parent";
  CloseHandle(child);
  CloseHandle(parent.hProcess);
  CloseHandle(out_read);
}

}  // namespace
}  // namespace owl::host::windows
