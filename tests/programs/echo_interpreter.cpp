// A stand-in command interpreter for tests of run_command. It records what it was given and
// what it inherited into the file named by ECHO_RECORD, then prints ECHO_OUTPUT (default
// "ECHO\r\n"), waits for one byte of input when ECHO_WAIT is set, and ends with the status in
// ECHO_STATUS (default 0).
//   arg:<argument>     each argument after the program's name
//   fd:<n>             each open descriptor
//   stdin:<target>     what descriptor 0 is
//   canonical:<0|1>    whether the terminal on descriptor 0 is in line mode (if it is one)
//   SigIgn:/SigBlk:    the ignored and blocked signal masks
#include <dirent.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::string record;
  for (int i = 1; i < argc; ++i) record += std::string("arg:") + argv[i] + "\n";

  DIR* fds = ::opendir("/proc/self/fd");
  if (fds != nullptr) {
    std::vector<std::string> open;
    while (const dirent* entry = ::readdir(fds)) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || std::atoi(name.c_str()) == ::dirfd(fds)) continue;
      record += "fd:" + name + "\n";
    }
    ::closedir(fds);
  }
  char target[256] = {};
  if (::readlink("/proc/self/fd/0", target, sizeof target - 1) > 0) {
    record += std::string("stdin:") + target + "\n";
  }
  termios settings{};
  if (::tcgetattr(0, &settings) == 0) {
    record += std::string("canonical:") + ((settings.c_lflag & ICANON) ? "1" : "0") + "\n";
  }
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigIgn:") || line.starts_with("SigBlk:")) record += line + "\n";
  }

  if (const char* path = std::getenv("ECHO_RECORD")) std::ofstream(path) << record;
  const char* output = std::getenv("ECHO_OUTPUT");
  std::fputs(output != nullptr ? output : "ECHO\r\n", stdout);
  std::fflush(stdout);
  if (std::getenv("ECHO_WAIT") != nullptr) {
    char byte;
    if (::read(0, &byte, 1) < 0) return 4;
  }
  const char* exit_status = std::getenv("ECHO_STATUS");
  return exit_status != nullptr ? std::atoi(exit_status) : 0;
}
