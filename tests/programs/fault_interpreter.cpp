// A command interpreter that does its job and then pulls a file away: it runs owlcmd (beside
// itself) with its arguments and, when the command began with the word in FAULT_AFTER, removes
// the host file named by FAULT_REMOVE (relative to the current folder). So a test can make a
// file vanish between the copy and the program's next open.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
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
  ::waitpid(child, &status, 0);
  const char* after = std::getenv("FAULT_AFTER");
  const char* remove = std::getenv("FAULT_REMOVE");
  if (after != nullptr && remove != nullptr && argc >= 3 &&
      std::string(argv[2]).starts_with(std::string(after) + " ")) {
    std::error_code ignored;
    fs::remove(remove, ignored);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
