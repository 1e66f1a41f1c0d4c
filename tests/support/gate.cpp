/*
 * Holds another process at a pair of fifos and lets it go on. The constructor makes and opens
 * both, environment names them to the interpreter, wait_ready takes one process number per call
 * from the first, and open puts one byte into the second. Input read past the number stays in got_
 * for the next call.
 */
#include "tests/support/gate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tests/support/test_paths.h"

namespace owl::testing {

Gate::Gate(const std::filesystem::path& folder, const std::string& command, const std::string& end)
    : ready_(folder / "gate_ready"), open_(folder / "gate_open"), command_(command), end_(end) {
  if (::mkfifo(ready_.c_str(), 0600) != 0 || ::mkfifo(open_.c_str(), 0600) != 0) std::abort();
  // Read and write ends both held here: the interpreter's opens never wait, and a reader here
  // never sees an end while the interpreter has not come yet.
  ready_fd_ = ::open(ready_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  open_fd_ = ::open(open_.c_str(), O_RDWR | O_CLOEXEC);
  if (ready_fd_ < 0 || open_fd_ < 0) std::abort();
}

Gate::~Gate() {
  ::close(ready_fd_);
  ::close(open_fd_);
}

std::map<std::string, std::string> Gate::environment() const {
  return {{"COMSPEC", bin_path("gate_interpreter")},
          {"GATE_ON", command_},
          {"GATE_END", end_},
          {"GATE_READY", ready_.string()},
          {"GATE_OPEN", open_.string()}};
}

pid_t Gate::wait_ready(pid_t watched) {
  // A pidfd turns readable when its process ends, so one poll without a timeout can wait for
  // either event.
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, watched, 0));
  if (ended < 0) return -1;
  pid_t pid = -1;
  for (;;) {
    // One read may bring several lines: with "12\n34\n" in got_ this call gives 12 and the next
    // gives 34 without polling.
    if (const std::size_t line = got_.find('\n'); line != std::string::npos) {
      pid = std::atoi(got_.substr(0, line).c_str());
      got_.erase(0, line + 1);
      break;
    }
    pollfd both[2] = {{ready_fd_, POLLIN, 0}, {ended, POLLIN, 0}};
    if (::poll(both, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The fifo comes before the process's end, so a number written just before that end is still
    // returned.
    if ((both[0].revents & POLLIN) != 0) {
      char buffer[64];
      const ssize_t n = ::read(ready_fd_, buffer, sizeof buffer);
      if (n > 0) got_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if ((both[1].revents & POLLIN) != 0) break;
  }
  ::close(ended);
  return pid;
}

void Gate::open() {
  const char byte = 'g';
  if (::write(open_fd_, &byte, 1) != 1) std::abort();
}

}  // namespace owl::testing
