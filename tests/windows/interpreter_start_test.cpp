// The interpreter's command line through a real CreateProcessW: the child reads back exactly
// the command text from its unsplit command line.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "services/host/windows/command_line.h"

namespace owl::host::windows {
namespace {

// The probe beside this test program, as run_command finds the interpreter.
std::u16string probe_path() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::u16string folder(path, path + n);
  folder.erase(folder.find_last_of(u"\\/") + 1);
  return folder + u"windows_command_text_probe.exe";
}

std::string hex_units(std::u16string_view text) {
  std::string out;
  for (char16_t unit : text) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X ", static_cast<unsigned>(unit));
    out += hex;
  }
  return out;
}

struct Child {
  DWORD status = 0xFFFF;
  std::string output;
};

// Starts the command line with the child's standard output in a pipe; its output and status.
Child start(std::u16string line) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  Child child;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return child;
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  std::wstring mutable_line(line.begin(), line.end());
  const BOOL started = CreateProcessW(nullptr, mutable_line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  CloseHandle(write_end);
  if (started) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      child.output.append(buffer, got);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &child.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(read_end);
  return child;
}

TEST(InterpreterStart, TheChildReadsExactlyTheCommandText) {
  for (std::u16string text :
       {std::u16string(u"COPY VYR.EXE NITE.EXE"), std::u16string(u"ERASE \\GAME\\NITE.FIL"),
        std::u16string(u""), std::u16string(u"  two leading"), std::u16string(u"trailing  "),
        std::u16string(u"\"quoted\" \\\"x\\\\\" end\\"), std::u16string(u"tab\there"),
        std::u16string(u"/C /c"), std::u16string(u"%PATH% ^& | < >"),
        std::u16string(u"COPY \u00e9\u2591.TXT B")}) {
    const auto line = interpreter_command_line(probe_path(), text);
    ASSERT_TRUE(line.has_value());
    const Child child = start(*line);
    EXPECT_EQ(child.status, 0u) << hex_units(text);
    EXPECT_EQ(child.output, hex_units(text));
  }
}

TEST(InterpreterStart, AFolderWithBlanksIsOneProgramName) {
  // A game folder often holds a blank: the quoted program name keeps it one name. (Wine also
  // quotes an unquoted name of the child's line; Windows passes the line as it is, so the
  // quotes themselves are checked by the pure round trip.)
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + L"owl probe folder";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::u16string source = probe_path();
  const std::wstring copy = folder + L"\\command text probe.exe";
  ASSERT_TRUE(CopyFileW(std::wstring(source.begin(), source.end()).c_str(), copy.c_str(), FALSE));
  const auto line = interpreter_command_line(std::u16string(copy.begin(), copy.end()), u"ERASE X");
  ASSERT_TRUE(line.has_value());
  const Child child = start(*line);
  DeleteFileW(copy.c_str());
  RemoveDirectoryW(folder.c_str());
  EXPECT_EQ(child.status, 0u);
  EXPECT_EQ(child.output, hex_units(u"ERASE X"));
}

}  // namespace
}  // namespace owl::host::windows
