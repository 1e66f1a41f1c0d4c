// Runs a program in a pseudo-terminal and reads its screen through libvterm, as a user's
// terminal would show it.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace owl::testing {

struct Cell {
  std::u32string chars;  // the character(s) shown; U" " for a blank
  int fg = -1;  // palette index 0..15 as the terminal got it (-1 default colour; 16..255 for
                // 256-colour indexes; -2 for a direct colour outside the 16-colour palette)
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

class PtyScreen {
 public:
  struct Options {
    std::vector<std::string> argv;           // argv[0] is the program's path
    std::string cwd;                         // folder to start in
    std::map<std::string, std::string> env;  // added to / replacing the test's environment
    int rows = 25;
    int cols = 80;
    std::string term = "xterm-256color";      // empty: no TERM at all
    rlim_t file_size_limit = RLIM_INFINITY;   // RLIMIT_FSIZE of the program
    rlim_t open_files_limit = RLIM_INFINITY;  // RLIMIT_NOFILE of the program
    bool as_ordinary_user = false;            // uid and gid 65534, no other groups
  };

  explicit PtyScreen(Options options);
  ~PtyScreen();  // kills the child if it still runs
  PtyScreen(const PtyScreen&) = delete;
  PtyScreen& operator=(const PtyScreen&) = delete;

  // Sends bytes to the program as typed keys.
  void type(const std::string& bytes);

  // Pumps output until the predicate holds on the screen or the timeout passes; true if held.
  bool wait_for_text(const std::string& utf8,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Pumps output until done(screen) holds or the timeout passes; true if it held.
  bool wait_until(const std::function<bool(const PtyScreen&)>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Pumps output for a while with nothing expected (to see that nothing changes): until no
  // byte came for the quiet time (at most about 10 s in all).
  void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(200));

  // Row 1..rows as UTF-8 text, trailing blanks kept (cols characters).
  std::string row_text(int row) const;
  // All rows, trailing blanks removed, each ending in a line feed (for failure messages).
  std::string screen_text() const;
  Cell cell(int row, int col) const;   // 1-based
  std::pair<int, int> cursor() const;  // 1-based row, column

  // Resizes the terminal (and signals the program).
  void resize(int rows, int cols);

  // Waits for the program to end; its exit status, or 128 + signal number; -1 on timeout.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Whether the program has ended (reaps it if so); wait_exit gives the status.
  bool exited();
  pid_t pid() const;

  // Everything the program wrote, raw.
  const std::string& raw_output() const;
  // How many bytes the program has written so far: a mark for output_since.
  std::size_t output_size() const;
  // What the program wrote after the mark.
  std::string output_since(std::size_t mark) const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace owl::testing
