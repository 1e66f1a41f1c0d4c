// A command interpreter that does its job and then pulls a file away: it runs owlcmd (beside
// itself) with its arguments and, when the command began with the word in FAULT_AFTER, removes
// the host file named by FAULT_REMOVE (relative to the current folder). So a test can make a
// file vanish between the copy and the program's next open.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/programs/run_owlcmd.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const int status = run_owlcmd(argc, argv);
  const char* after = std::getenv("FAULT_AFTER");
  const char* remove = std::getenv("FAULT_REMOVE");
  if (after != nullptr && remove != nullptr && argc >= 3 &&
      std::string(argv[2]).starts_with(std::string(after) + " ")) {
    std::error_code ignored;
    fs::remove(remove, ignored);
  }
  return status;
}
