// A stand-in command interpreter that goes on writing until it is stopped: it puts its process
// number into the file named by BUSY_PID, then every 10 ms appends a line to the file named by
// BUSY_RECORD and writes one to standard output. Its arguments are ignored.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

void write_file(const char* path, const std::string& text, int flags) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
  if (fd < 0) std::exit(3);
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::exit(3);
  ::close(fd);
}

}  // namespace

int main() {
  const char* pid_path = std::getenv("BUSY_PID");
  const char* record_path = std::getenv("BUSY_RECORD");
  if (pid_path == nullptr || record_path == nullptr) return 2;
  write_file(pid_path, std::to_string(::getpid()), O_TRUNC);
  for (long tick = 0;; ++tick) {
    const std::string line = "tick " + std::to_string(tick) + "\n";
    write_file(record_path, line, O_APPEND);
    if (::write(1, line.data(), line.size()) < 0) {
      // The reader is gone: the record still grows, which is what a test looks for.
    }
    timespec slice{0, 10'000'000};
    ::nanosleep(&slice, nullptr);
  }
}
