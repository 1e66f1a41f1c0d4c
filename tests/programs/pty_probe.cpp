// Asks its terminal where the cursor is, prints the answer, and ends with the status given as
// its first argument. With "winch" as the second, it then waits for a window size change and
// prints the new size. Used to see that the test terminal answers queries and resizes.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
volatile sig_atomic_t resized = 0;
void on_winch(int) {
  resized = 1;
}
}  // namespace

int main(int argc, char** argv) {
  const bool winch = argc > 2 && std::strcmp(argv[2], "winch") == 0;
  if (winch) signal(SIGWINCH, on_winch);

  termios saved{};
  tcgetattr(0, &saved);
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  tcsetattr(0, TCSANOW, &raw);

  std::fputs("\033[3;5H\033[6n", stdout);
  std::fflush(stdout);
  std::string reply;
  char c = 0;
  pollfd p{0, POLLIN, 0};
  while (c != 'R' && poll(&p, 1, 2000) > 0 && read(0, &c, 1) == 1) reply += c;
  tcsetattr(0, TCSANOW, &saved);

  std::string shown;
  for (char r : reply) shown += r == '\033' ? std::string("ESC") : std::string(1, r);
  std::printf("\r\nreply:%s\r\n", shown.c_str());
  std::fflush(stdout);

  if (winch) {
    for (int i = 0; i < 500 && !resized; ++i) poll(nullptr, 0, 10);
    winsize ws{};
    ioctl(0, TIOCGWINSZ, &ws);
    std::printf("size:%d %d\r\n", ws.ws_row, ws.ws_col);
  }
  return argc > 1 ? std::atoi(argv[1]) : 0;
}
