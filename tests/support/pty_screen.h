// Runs a program in a pseudo-terminal and reads its screen through libvterm, as a user's
// terminal would show it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace owl::testing {

struct Cell {
  std::u32string chars;  // the character(s) shown; U" " for a blank
  int fg = -1;           // palette index 0..15 as the terminal got it (-1 default colour)
  int bg = -1;
  bool bold = false;
  bool blink = false;
};

class PtyScreen {
 public:
  struct Options {
    std::vector<std::string> argv;          // argv[0] is the program's path
    std::string cwd;                        // folder to start in
    std::map<std::string, std::string> env; // added to / replacing the test's environment
    int rows = 25;
    int cols = 80;
    std::string term = "xterm-256color";
  };

  explicit PtyScreen(Options options);
  ~PtyScreen();  // kills the child if it still runs

  // Sends bytes to the program as typed keys.
  void type(const std::string& bytes);

  // Pumps output until the predicate holds on the screen or the timeout passes; true if held.
  bool wait_for_text(const std::string& utf8, std::chrono::milliseconds timeout =
                                                  std::chrono::seconds(10));
  // Pumps output for a while with nothing expected (to see that nothing changes).
  void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(200));

  // Row 1..rows as UTF-8 text, trailing blanks kept (cols characters).
  std::string row_text(int row) const;
  Cell cell(int row, int col) const;  // 1-based
  std::pair<int, int> cursor() const;  // 1-based row, column

  // Resizes the terminal (and signals the program).
  void resize(int rows, int cols);

  // Waits for the program to end; its exit status, or 128 + signal number; -1 on timeout.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Everything the program wrote, raw.
  const std::string& raw_output() const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace owl::testing
