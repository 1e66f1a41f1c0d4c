// Asks its terminal where the cursor is, prints the answer, and ends with the status given as
// its first argument. Used to see that the test terminal answers queries.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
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
  return argc > 1 ? std::atoi(argv[1]) : 0;
}
