// For the stand-in interpreters: runs the owlcmd beside the running program with its own
// arguments and gives owlcmd's exit status (4 when it could not be waited for, 5 when it did
// not end by itself).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

inline int run_owlcmd(int argc, char** argv) {
  namespace fs = std::filesystem;
  const std::string owlcmd = (fs::read_symlink("/proc/self/exe").parent_path() / "owlcmd").string();
  std::vector<char*> args{const_cast<char*>(owlcmd.c_str())};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return 4;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 5;
}
