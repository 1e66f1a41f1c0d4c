#include "interpreter/file_commands.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "services/drive.h"
#include "services/errors.h"

namespace owl {
namespace {

// An open descriptor that is closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens a found name beneath the root (links followed only while they stay inside); -1 with
// errno set when it cannot.
int open_in(const drive::Place& place, int flags) {
  const int fd = drive::open(place, flags);
  if (fd >= 0) return fd;
  errno = -fd;
  return -1;
}

bool read_only(const struct stat& facts) {
  return (facts.st_mode & 0222) == 0;
}

constexpr const char* copied_none = "        0 file(s) copied";
constexpr const char* copied_one = "        1 file(s) copied";

Outcome refused(std::string message, bool count_line) {
  Outcome outcome;
  outcome.lines.push_back(std::move(message));
  if (count_line) outcome.lines.emplace_back(copied_none);
  return outcome;
}

// The temporary copy: known to the signal handler, so that a stop by a signal removes it.
volatile sig_atomic_t temp_armed = 0;
int temp_folder = -1;
char temp_name[64];

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void remove_temp_and_stop(int number) {
  if (temp_armed) ::unlinkat(temp_folder, temp_name, 0);
  ::raise(number);  // delivered with the default action once this handler returns
}

class TempFile {
 public:
  explicit TempFile(int folder) {
    struct sigaction handler {};
    handler.sa_handler = remove_temp_and_stop;
    handler.sa_flags = SA_RESETHAND;
    sigfillset(&handler.sa_mask);
    for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
      ::sigaction(stop_signals[i], nullptr, &saved_[i]);
      if (saved_[i].sa_handler != SIG_IGN) ::sigaction(stop_signals[i], &handler, nullptr);
    }
    temp_folder = folder;
    const sigset_t blocked = block();
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      // A leading dot and two dots: no DOS name can ever reach this file.
      std::snprintf(temp_name, sizeof temp_name, ".owlcmd.%d.%u.tmp", static_cast<int>(::getpid()),
                    counter++);
      fd_ = ::openat(folder, temp_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    error_ = fd_ < 0 ? errno : 0;
    temp_armed = fd_ >= 0;
    unblock(blocked);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  ~TempFile() {
    const sigset_t blocked = block();
    if (fd_ >= 0) ::close(fd_);
    if (temp_armed) ::unlinkat(temp_folder, temp_name, 0);
    temp_armed = 0;
    unblock(blocked);
    for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
      ::sigaction(stop_signals[i], &saved_[i], nullptr);
    }
  }

  int fd() const { return fd_; }
  int error() const { return error_; }

  // Puts the complete copy in the destination's place; 0 or the errno.
  int rename_to(const std::string& name) {
    const sigset_t blocked = block();
    int result = 0;
    if (::close(fd_) != 0) result = errno;
    fd_ = -1;
    if (result == 0 && ::renameat(temp_folder, temp_name, temp_folder, name.c_str()) != 0) {
      result = errno;
    }
    if (result == 0) temp_armed = 0;
    unblock(blocked);
    return result;
  }

 private:
  static sigset_t block() {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &before);
    return before;
  }
  static void unblock(const sigset_t& before) { ::sigprocmask(SIG_SETMASK, &before, nullptr); }

  int fd_ = -1;
  int error_ = 0;
  struct sigaction saved_[std::size(stop_signals)]{};
};

}  // namespace

int copy_bytes(int in, int out, CopyWay way) {
  bool in_kernel = way == CopyWay::best;
  if (in_kernel && ::ioctl(out, FICLONE, in) == 0) return 0;
  ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
  bool moved_any = false;
  while (in_kernel) {
    const ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (moved > 0) {
      moved_any = true;
      continue;
    }
    if (moved == 0) return 0;
    if (errno == EINTR) continue;
    const bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                             errno == EOPNOTSUPP || errno == EBADF;
    if (moved_any || !unsupported) return errno;
    in_kernel = false;
  }
  constexpr std::size_t buffer_size = 1 << 20;
  const std::unique_ptr<char[]> buffer(new char[buffer_size]);
  for (;;) {
    const ssize_t got = ::read(in, buffer.get(), buffer_size);
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer.get() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += put;
    }
  }
}

namespace {

std::string transfer_message(int failure, std::string_view source_typed) {
  if (failure == ENOSPC || failure == EFBIG || failure == EDQUOT) return "Insufficient disk space";
  return "Copy failed - " + std::string(source_typed);
}

}  // namespace

Outcome copy_file(const dos::Name& source, std::string_view source_typed,
                  const dos::Name& destination, std::string_view destination_typed) {
  const std::string not_found = "File not found - " + std::string(source_typed);
  const drive::Place from = drive::find(source);
  if (from.error != 0 || !from.exists) return refused(not_found, true);
  // Non-blocking, so that a pipe of that name cannot stall the open before it is refused.
  const Fd in(open_in(from, O_RDONLY | O_NONBLOCK | O_NOCTTY));
  struct stat source_facts {};
  if (in.get() < 0 || ::fstat(in.get(), &source_facts) != 0 || !S_ISREG(source_facts.st_mode)) {
    return refused(not_found, true);
  }
  ::fcntl(in.get(), F_SETFL, 0);

  const drive::Place to = drive::find(destination);
  if (to.error == error::path_not_found) {
    return refused("Path not found - " + std::string(destination_typed), true);
  }
  if (to.error != 0) return refused("Access denied", true);
  if (to.exists) {
    const Fd existing(open_in(to, O_PATH));
    struct stat facts {};
    if (existing.get() >= 0 && ::fstat(existing.get(), &facts) == 0) {
      if (facts.st_dev == source_facts.st_dev && facts.st_ino == source_facts.st_ino) {
        return refused("File cannot be copied onto itself", true);
      }
      if (S_ISDIR(facts.st_mode)) {
        return refused("Destination is a directory - " + std::string(destination_typed), true);
      }
      if (!S_ISREG(facts.st_mode) || read_only(facts)) return refused("Access denied", true);
    } else if (errno != ENOENT) {
      return refused("Access denied", true);  // a link that leads out of its folder
    }
  }

  TempFile temp(to.folder_fd);
  if (temp.fd() < 0) {
    if (temp.error() == ENOSPC || temp.error() == EDQUOT) {
      return refused("Insufficient disk space", true);
    }
    return refused("Access denied", true);
  }
  if (const int failure = copy_bytes(in.get(), temp.fd()); failure != 0) {
    return refused(transfer_message(failure, source_typed), true);
  }
  const timespec times[2] = {{0, UTIME_OMIT}, source_facts.st_mtim};
  if (::futimens(temp.fd(), times) != 0) {
    return refused("Copy failed - " + std::string(source_typed), true);
  }
  if (const int failure = temp.rename_to(to.host_name); failure != 0) {
    return refused(
        failure == ENOSPC || failure == EDQUOT ? "Insufficient disk space" : "Access denied", true);
  }
  Outcome outcome;
  outcome.done = true;
  outcome.lines.emplace_back(copied_one);
  return outcome;
}

Outcome erase_file(const dos::Name& name, std::string_view typed) {
  const drive::Place place = drive::find(name);
  if (place.error != 0 || !place.exists) return refused("File not found", false);
  struct stat facts {};
  if (::fstatat(place.folder_fd, place.host_name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) {
    return refused("File not found", false);
  }
  if (S_ISDIR(facts.st_mode)) {
    return refused("Cannot erase a directory - " + std::string(typed), false);
  }
  if (read_only(facts)) return refused("Access denied", false);
  if (::unlinkat(place.folder_fd, place.host_name.c_str(), 0) != 0) {
    return refused(errno == ENOENT ? "File not found" : "Access denied", false);
  }
  Outcome outcome;
  outcome.done = true;
  return outcome;
}

}  // namespace owl
