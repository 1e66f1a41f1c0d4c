// Child programs through the Windows host under wine: the interpreter's command line, one pipe
// for output and error, empty input, and no handle inherited but the pipe and the input.
#include "services/host/windows/processes.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace owl::windows {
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

}  // namespace
}  // namespace owl::windows
