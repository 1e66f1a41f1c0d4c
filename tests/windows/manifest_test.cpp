// Each program of the zip carries its manifest as resource 1 of the manifest type: started
// with the rights of whoever starts it (never raised, so never refused to an ordinary run),
// and aware of long paths. Read from the built programs beside this test.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring beside_this_program(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  folder.erase(folder.find_last_of(L"\\/") + 1);
  return folder + name;
}

// The program's manifest text; empty when it has none.
std::string manifest_of(const std::wstring& program) {
  const HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return {};
  std::string text;
  if (const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    if (const HGLOBAL loaded = LoadResource(module, found)) {
      text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
    }
  }
  FreeLibrary(module);
  return text;
}

TEST(WindowsManifest, EachProgramRunsAsItsInvokerAndKnowsLongPaths) {
  for (const wchar_t* program : {L"owlpatch.exe", L"owlsave.exe", L"owlcmd.exe"}) {
    const std::string manifest = manifest_of(beside_this_program(program));
    const std::string name(program, program + std::wcslen(program));
    ASSERT_FALSE(manifest.empty()) << name << " has no manifest";
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
              std::string::npos)
        << name;
    EXPECT_NE(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>"), std::string::npos)
        << name;
  }
}

}  // namespace
