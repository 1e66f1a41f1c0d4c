// The Windows build beside the native suite and the wine that runs it, as the build names them
// to the tests that run under wine (empty where this machine has no cross compiler or no wine).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>

namespace owl::testing::wine {

#ifdef OWL_WINDOWS_BUILD
inline constexpr const char* kBuild = OWL_WINDOWS_BUILD;
inline constexpr const char* kWine = OWL_WINE;
#else
inline constexpr const char* kBuild = "";
inline constexpr const char* kWine = "";
#endif

// A program of the Windows build by its name without ".exe".
inline std::string exe(const std::string& name) {
  return std::string(kBuild) + "/bin/" + name + ".exe";
}

// Whether wine is here and the Windows build holds that program.
inline bool runs(const std::string& name) {
  return *kWine != '\0' && std::filesystem::exists(exe(name));
}

// Why a test of that program skips, when it does: the cause as the configuration found it.
inline std::string why_not(const std::string& name) {
#ifdef OWL_NO_WINDOWS_BUILD
  (void)name;
  return OWL_NO_WINDOWS_BUILD;
#else
  return "the Windows build has no " + exe(name);
#endif
}

// The build's own wine prefix (made once by the build), with wine's own messages off. Wine
// converts console text by the Unix locale: with none set (a login by su -) it would turn the
// screen's characters into question marks, so its locale is given.
inline std::map<std::string, std::string> environment() {
  return {{"WINEDEBUG", "-all"},
          {"WINEPREFIX", std::string(kBuild) + "/wineprefix"},
          {"LC_ALL", "C.UTF-8"}};
}

// The same environment for this process and what it starts through a pipe or a shell.
inline void use_environment() {
  for (const auto& [name, value] : environment()) ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace owl::testing::wine
