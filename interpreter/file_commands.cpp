#include "interpreter/file_commands.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "services/disk.h"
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
    if (fd_ >= 0) disk::current().close(fd_);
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

// What ERASE may remove: a file, or a link itself; never a pipe, a socket or a device.
bool erasable(const struct stat& facts) {
  return S_ISREG(facts.st_mode) || S_ISLNK(facts.st_mode);
}

// The copy's permission bits, before the umask: the source's read, write and execute bits
// and write for the owner, never set-user, set-group or sticky.
mode_t copy_mode(const struct stat& source) {
  return (source.st_mode & 0777) | S_IWUSR;
}

constexpr const char* copied_none = "        0 file(s) copied";
constexpr const char* copied_one = "        1 file(s) copied";

Outcome refused(std::string message, bool count_line) {
  Outcome outcome;
  outcome.lines.push_back(std::move(message));
  if (count_line) outcome.lines.emplace_back(copied_none);
  return outcome;
}

// The temporary copy: known to the signal handler, so that a stop by a signal removes it once
// it has a name.
volatile sig_atomic_t temp_armed = 0;
int temp_folder = -1;
char temp_name[64];

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void remove_temp_and_stop(int number) {
  if (temp_armed) ::unlinkat(temp_folder, temp_name, 0);
  ::raise(number);  // delivered with the default action once this handler returns
}

// Whether an anonymous file in the folder failed only because the host or its file system
// does not offer them, so that a named temporary file can take its place.
bool no_anonymous_files(int result) {
  return result == -EOPNOTSUPP || result == -EISDIR || result == -EINVAL || result == -ENOENT;
}

class TempFile {
 public:
  TempFile(int folder, mode_t mode) {
    struct sigaction handler {};
    handler.sa_handler = remove_temp_and_stop;
    handler.sa_flags = SA_RESETHAND;
    sigfillset(&handler.sa_mask);
    for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
      ::sigaction(stop_signals[i], nullptr, &saved_[i]);
      if (saved_[i].sa_handler != SIG_IGN) ::sigaction(stop_signals[i], &handler, nullptr);
    }
    temp_folder = folder;
    disk::Disk& d = disk::current();
    // Anonymous until complete: a copy stopped in any way leaves nothing behind.
    fd_ = d.openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      anonymous_ = true;
      return;
    }
    if (!no_anonymous_files(fd_)) {
      error_ = -fd_;
      fd_ = -1;
      return;
    }
    const sigset_t blocked = block();
    fd_ = create_named(O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    error_ = fd_ < 0 ? -fd_ : 0;
    if (fd_ < 0) fd_ = -1;
    temp_armed = fd_ >= 0;
    unblock(blocked);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  ~TempFile() {
    const sigset_t blocked = block();
    if (fd_ >= 0) disk::current().close(fd_);
    if (temp_armed) disk::current().unlinkat(temp_folder, temp_name, 0);
    temp_armed = 0;
    unblock(blocked);
    for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
      ::sigaction(stop_signals[i], &saved_[i], nullptr);
    }
  }

  int fd() const { return fd_; }
  int error() const { return error_; }

  // Puts the complete copy in the destination's place durably: its bytes synced, then a
  // name given, then renamed over the destination, then the folder synced. 0 or the errno.
  int commit(const std::string& name) {
    disk::Disk& d = disk::current();
    int result = -d.fsync(fd_);
    const sigset_t blocked = block();
    if (result == 0 && anonymous_) result = link_anonymous();
    if (const int closed = d.close(fd_); result == 0 && closed < 0) result = -closed;
    fd_ = -1;
    if (result == 0) result = -d.renameat(temp_folder, temp_name, temp_folder, name.c_str());
    if (result == 0) temp_armed = 0;
    unblock(blocked);
    if (result == 0) result = sync_folder();
    return result;
  }

 private:
  // Creates a fresh name for the temporary file with openat's flags, or links the anonymous
  // one there (flags 0): the descriptor (or 0), or -errno.
  int create_named(int flags, mode_t mode) {
    disk::Disk& d = disk::current();
    static unsigned counter = 0;
    int result = -EEXIST;
    for (int attempt = 0; attempt < 100 && result == -EEXIST; ++attempt) {
      // A leading dot and two dots: no DOS name can ever reach this file.
      std::snprintf(temp_name, sizeof temp_name, ".owlcmd.%d.%u.tmp", static_cast<int>(::getpid()),
                    counter++);
      if (flags != 0) {
        result = d.openat(temp_folder, temp_name, flags, mode);
      } else {
        char self[32];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
        result = d.linkat(AT_FDCWD, self, temp_folder, temp_name, AT_SYMLINK_FOLLOW);
      }
    }
    return result;
  }

  // Signals are blocked: the name is armed for removal as soon as it exists.
  int link_anonymous() {
    const int linked = create_named(0, 0);
    if (linked < 0) return -linked;
    temp_armed = 1;
    return 0;
  }

  // The folder is synced through a descriptor opened for reading: one opened only as a
  // path cannot be.
  static int sync_folder() {
    disk::Disk& d = disk::current();
    const Fd folder(d.openat(temp_folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (folder.get() < 0) return -folder.get();
    return -d.fsync(folder.get());
  }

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
  bool anonymous_ = false;
  struct sigaction saved_[std::size(stop_signals)]{};
};

// Moves bytes of in to the same offsets of out, in the kernel while it can, else through a
// buffer of 1 MiB made at the first need.
class Mover {
 public:
  Mover(int in, int out, CopyWay way) : in_(in), out_(out), in_kernel_(way == CopyWay::best) {}

  // The bytes [from, to): 0, or the errno. A source found shorter ends the range early.
  int move(off_t from, off_t to) {
    off_t at = from;
    while (in_kernel_ && at < to) {
      loff_t in_at = at;
      loff_t out_at = at;
      const auto want = static_cast<std::size_t>(std::min<off_t>(to - at, off_t{1} << 30));
      const ssize_t moved = ::copy_file_range(in_, &in_at, out_, &out_at, want, 0);
      if (moved > 0) {
        at += moved;
        moved_any_ = true;
        continue;
      }
      if (moved == 0) return 0;
      if (errno == EINTR) continue;
      const bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                               errno == EOPNOTSUPP || errno == EBADF;
      if (moved_any_ || !unsupported) return errno;
      in_kernel_ = false;
    }
    if (at < to && !buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBuffer);
    while (at < to) {
      const auto want = static_cast<std::size_t>(std::min<off_t>(to - at, kBuffer));
      const ssize_t got = ::pread(in_, buffer_.get(), want, at);
      if (got == 0) return 0;
      if (got < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      for (ssize_t done = 0; done < got;) {
        const ssize_t put =
            ::pwrite(out_, buffer_.get() + done, static_cast<std::size_t>(got - done), at + done);
        if (put < 0) {
          if (errno == EINTR) continue;
          return errno;
        }
        done += put;
      }
      at += got;
    }
    return 0;
  }

 private:
  static constexpr off_t kBuffer = off_t{1} << 20;
  int in_;
  int out_;
  bool in_kernel_;
  bool moved_any_ = false;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace

int copy_bytes(int in, int out, CopyWay way) {
  if (way == CopyWay::best && ::ioctl(out, FICLONE, in) == 0) return 0;
  struct stat facts {};
  if (::fstat(in, &facts) != 0) return errno;
  ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
  Mover mover(in, out, way);
  // Only the data is moved, hole by hole as the host reports them; the holes stay holes.
  off_t at = 0;
  while (at < facts.st_size) {
    off_t data = ::lseek(in, at, SEEK_DATA);
    off_t hole = data >= 0 ? ::lseek(in, data, SEEK_HOLE) : facts.st_size;
    if (data < 0 && errno == ENXIO) break;  // only a hole is left
    if (data < 0) data = at;                // no word of holes: all of it is data
    if (hole < 0) hole = facts.st_size;
    if (const int failure = mover.move(data, std::min(hole, facts.st_size)); failure != 0) {
      return failure;
    }
    at = hole;
  }
  if (::ftruncate(out, facts.st_size) != 0) return errno;
  return 0;
}

namespace {

std::string transfer_message(int failure, std::string_view source_typed) {
  if (failure == ENOSPC || failure == EFBIG || failure == EDQUOT) return "Insufficient disk space";
  return "Copy failed - " + std::string(source_typed);
}

// Where the copy goes: the destination's folder and entry, or for a link that stays inside the
// start folder, the folder and entry of the file at its end, so that the link stays.
struct Landing {
  Landing() = default;
  Landing(const Landing&) = delete;
  Landing& operator=(const Landing&) = delete;
  ~Landing() {
    if (owned >= 0) disk::current().close(owned);
  }
  int error = 0;   // 0, or an errno
  int owned = -1;  // the folder when it is not the place's own
  int folder = -1;
  std::string name;
};

// Joins a link's target to the host path of the folder that holds the link, taking "." and
// ".." by name; false when the result would leave the start folder.
bool joined(const std::string& link_path, const std::string& target, std::string& out) {
  if (target.empty() || target[0] == '/') return false;
  std::vector<std::string> parts;
  const std::size_t slash = link_path.rfind('/');
  const std::string whole =
      (slash == std::string::npos ? std::string() : link_path.substr(0, slash + 1)) + target;
  for (std::size_t start = 0; start <= whole.size();) {
    std::size_t end = whole.find('/', start);
    if (end == std::string::npos) end = whole.size();
    const std::string part = whole.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  if (parts.empty()) return false;
  out.clear();
  for (const std::string& part : parts) out += (out.empty() ? "" : "/") + part;
  return true;
}

void land(const drive::Place& to, Landing& landing) {
  disk::Disk& d = disk::current();
  landing.folder = to.folder_fd;
  landing.name = to.host_name;
  if (!to.exists) return;
  std::string path = to.path;
  for (int links = 0;; ++links) {
    const Fd entry(drive::open_beneath(path, O_PATH | O_NOFOLLOW));
    struct stat facts {};
    if (entry.get() < 0 || d.fstat(entry.get(), &facts) < 0) {
      landing.error = EACCES;
      return;
    }
    if (!S_ISLNK(facts.st_mode)) break;
    std::string target;
    if (links == 40 || d.readlinkat(entry.get(), "", target) < 0 || !joined(path, target, path)) {
      landing.error = EACCES;
      return;
    }
  }
  if (path == to.path) return;
  // The walk took "..", by name: it must have come to the file that the link leads to.
  const std::size_t slash = path.rfind('/');
  landing.owned = drive::open_beneath(slash == std::string::npos ? "." : path.substr(0, slash),
                                      O_PATH | O_DIRECTORY);
  landing.folder = landing.owned;
  landing.name = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat reached {};
  struct stat led_to {};
  const Fd end(open_in(to, O_PATH));
  if (landing.folder < 0 || end.get() < 0 || d.fstat(end.get(), &led_to) < 0 ||
      d.fstatat(landing.folder, landing.name.c_str(), &reached, AT_SYMLINK_NOFOLLOW) < 0 ||
      reached.st_dev != led_to.st_dev || reached.st_ino != led_to.st_ino) {
    landing.error = EACCES;
  }
}

}  // namespace

Outcome copy_file(const dos::Name& source, std::string_view source_typed,
                  const dos::Name& destination, std::string_view destination_typed) {
  disk::Disk& d = disk::current();
  const std::string not_found = "File not found - " + std::string(source_typed);
  const drive::Place from = drive::find(source);
  if (from.error != 0 || !from.exists) return refused(not_found, true);
  // Non-blocking, so that a pipe of that name cannot stall the open before it is refused.
  const Fd in(open_in(from, O_RDONLY | O_NONBLOCK | O_NOCTTY));
  struct stat source_facts {};
  if (in.get() < 0 || d.fstat(in.get(), &source_facts) != 0 || !S_ISREG(source_facts.st_mode)) {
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
    if (existing.get() >= 0 && d.fstat(existing.get(), &facts) == 0) {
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
  Landing landing;
  land(to, landing);
  if (landing.error != 0) return refused("Access denied", true);

  TempFile temp(landing.folder, copy_mode(source_facts));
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
  if (d.futimens(temp.fd(), times) != 0) {
    return refused("Copy failed - " + std::string(source_typed), true);
  }
  if (const int failure = temp.commit(landing.name); failure != 0) {
    if (failure == ENOSPC || failure == EDQUOT) return refused("Insufficient disk space", true);
    if (failure == EIO) return refused("Copy failed - " + std::string(source_typed), true);
    return refused("Access denied", true);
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
  if (disk::current().fstatat(place.folder_fd, place.host_name.c_str(), &facts,
                              AT_SYMLINK_NOFOLLOW) != 0) {
    return refused("File not found", false);
  }
  if (S_ISDIR(facts.st_mode)) {
    return refused("Cannot erase a directory - " + std::string(typed), false);
  }
  if (!erasable(facts) || read_only(facts)) return refused("Access denied", false);
  if (const int removed = disk::current().unlinkat(place.folder_fd, place.host_name.c_str(), 0);
      removed < 0) {
    return refused(removed == -ENOENT ? "File not found" : "Access denied", false);
  }
  Outcome outcome;
  outcome.done = true;
  return outcome;
}

}  // namespace owl
