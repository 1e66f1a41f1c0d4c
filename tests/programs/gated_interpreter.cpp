// A stand-in command interpreter that holds a run at a gate, so that a test knows the program
// under test is in its command and lets it go on when the test chooses: it writes one byte into
// the fifo named by GATE_ARRIVED, waits for one byte from the fifo named by GATE_OPEN, then
// runs the interpreter named by GATE_NEXT with its own arguments. A gate closed without a byte
// ends it with status 3 and nothing done (its run was ended meanwhile).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

int open_fifo(const char* path, int flags) {
  int fd = -1;
  do {
    fd = ::open(path, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int main(int, char** argv) {
  const char* arrived = std::getenv("GATE_ARRIVED");
  const char* gate = std::getenv("GATE_OPEN");
  const char* next = std::getenv("GATE_NEXT");
  if (arrived == nullptr || gate == nullptr || next == nullptr) return 2;

  const int arrived_fd = open_fifo(arrived, O_WRONLY);
  if (arrived_fd < 0 || ::write(arrived_fd, "a", 1) != 1) return 2;
  ::close(arrived_fd);

  const int gate_fd = open_fifo(gate, O_RDONLY);
  if (gate_fd < 0) return 2;
  char byte = 0;
  ssize_t got = 0;
  do {
    got = ::read(gate_fd, &byte, 1);
  } while (got < 0 && errno == EINTR);
  ::close(gate_fd);
  if (got != 1) return 3;

  argv[0] = const_cast<char*>(next);
  ::execv(next, argv);
  return 127;
}
