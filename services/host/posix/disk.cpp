#include "services/host/posix/disk.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "services/host/posix/calls.h"
#include "services/host/posix/faults.h"
#include "services/host/posix/linux.h"

namespace owl::host::posix {
namespace {

// The most links one path may pass through: the kernel's own limit, so that the walk by hand
// and openat2 refuse the same paths.
constexpr int kMaxLinks = 40;

int the_root = -1;
int the_lock = -1;  // the start folder opened for its lock, while this process holds it

// A walk from the start folder along a path, one entry at a time, with links followed by hand
// as openat2's RESOLVE_BENEATH follows them: never above the start folder, never through an
// absolute link, at most kMaxLinks links. The folders on the way are held open by descriptor
// (so that a name changed behind the walk cannot lead it elsewhere) and known by name.
class Walk {
 public:
  // What the walk does with a link as the path's last entry.
  enum class LastLink { follow, exists };

  explicit Walk(const std::string& path) { push_front(path); }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
  ~Walk() {
    for (int fd : folders_) calls().close(fd);
  }

  // Walks to the path's last entry (last() then names it in folder(); empty when the path
  // ends on a folder, which folder() then is). 0, or -errno: EXDEV for an escape, ELOOP past
  // the limit, EEXIST for a last link that is not to be followed.
  int to_last(LastLink last_link) {
    const int root = start_folder();
    if (root < 0) return root;
    const int start = calls().openat(root, ".", linux_only::path_only | O_DIRECTORY | O_CLOEXEC, 0);
    if (start < 0) return start;
    folders_.push_back(start);
    while (!todo_.empty()) {
      const std::string name = todo_.front();
      todo_.pop_front();
      const bool last = todo_.empty();
      if (name == ".") continue;
      if (name == "..") {
        if (const int up = step_up(); up < 0) return up;
        continue;
      }
      struct stat facts;
      const int known = calls().fstatat(folder(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW);
      if (known == 0 && S_ISLNK(facts.st_mode)) {
        const bool taken = last && last_link == LastLink::exists;
        if (const int followed = follow(name, taken); followed < 0) return followed;
        continue;
      }
      if (last) {
        // Missing is no fault here: the entry may be the one to be made.
        last_ = name;
        last_exists_ = known == 0;
        return known == -ENOENT ? 0 : known;
      }
      if (known < 0) return known;
      if (const int entered = enter(name); entered < 0) return entered;
    }
    return 0;
  }

  int folder() const { return folders_.back(); }
  const std::string& last() const { return last_; }
  bool last_exists() const { return last_exists_; }

  // The path walked, from the start folder, with no link in it ("" for the start folder).
  std::string path() const {
    std::string whole;
    for (const std::string& name : names_) whole += name + "/";
    if (!last_.empty()) return whole + last_;
    if (!whole.empty()) whole.pop_back();
    return whole;
  }

 private:
  // "..": back to the folder the walk came from, never above the start folder.
  int step_up() {
    if (folders_.size() == 1) return -EXDEV;
    calls().close(folders_.back());
    folders_.pop_back();
    names_.pop_back();
    return 0;
  }

  // A link: its text takes its place in the path still to walk; taken when the link itself is
  // the name that an exclusive create wants.
  int follow(const std::string& name, bool taken) {
    std::string target;
    const ssize_t n = calls().readlinkat(folder(), name.c_str(), target);
    if (n < 0) return static_cast<int>(n);
    if (++links_ > kMaxLinks) return -ELOOP;
    if (target.empty() || target[0] == '/') return -EXDEV;
    if (taken) return -EEXIST;
    push_front(target);
    return 0;
  }

  // A folder on the way, opened without following a link.
  int enter(const std::string& name) {
    const int next = calls().openat(
        folder(), name.c_str(), linux_only::path_only | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (next < 0) return next;
    folders_.push_back(next);
    names_.push_back(name);
    return 0;
  }

  void push_front(const std::string& text) {
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= text.size();) {
      std::size_t end = text.find('/', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) parts.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    todo_.insert(todo_.begin(), parts.begin(), parts.end());
  }

  std::deque<std::string> todo_;    // the names still to walk
  std::vector<int> folders_;        // the start folder, then each folder entered
  std::vector<std::string> names_;  // the name of each folder entered
  std::string last_;
  bool last_exists_ = false;
  int links_ = 0;
};

// Without openat2: the walk to the last entry, then the open of it in its folder.
int open_by_hand(const std::string& path, int flags, mode_t mode) {
  Walk walk(path);
  const bool exclusive = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  if (const int walked = walk.to_last(exclusive ? Walk::LastLink::exists : Walk::LastLink::follow);
      walked < 0) {
    return walked;
  }
  if (walk.last().empty()) return calls().openat(walk.folder(), ".", flags | O_CLOEXEC, mode);
  return calls().openat(walk.folder(), walk.last().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

// The folder that holds a path's last entry, opened beneath the start folder; the start
// folder itself is used as it is, without a descriptor of its own.
class Folder {
 public:
  explicit Folder(const std::string& path)
      : fd_(path == "." || path.empty() ? start_folder()
                                        : open_beneath(path, linux_only::path_only | O_DIRECTORY)),
        owned_(!(path == "." || path.empty())) {}
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    if (owned_ && fd_ >= 0) calls().close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
  bool owned_;
};

// The folder part of a path ("." for an entry of the start folder) and its last entry.
void split(const std::string& path, std::string& folder, std::string& entry) {
  const std::size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? "." : path.substr(0, slash);
  entry = slash == std::string::npos ? path : path.substr(slash + 1);
}

Kind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return Kind::file;
  if (S_ISDIR(mode)) return Kind::folder;
  if (S_ISLNK(mode)) return Kind::link;
  return Kind::other;
}

std::int64_t nanoseconds(const timespec& time) {
  return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

Facts facts_from(const struct stat& host) {
  Facts facts;
  facts.kind = kind_of(host.st_mode);
  facts.size = static_cast<std::uint64_t>(host.st_size);
  facts.device = host.st_dev;
  facts.identity = host.st_ino;
  // No write permission bit: read-only for every user, the superuser too.
  facts.read_only = (host.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  facts.modified = nanoseconds(host.st_mtim);
  facts.changed = nanoseconds(host.st_ctim);
  return facts;
}

int fd_of(Handle file) {
  return static_cast<int>(file);
}

}  // namespace

int start_folder() {
  if (the_root < 0) {
    const int fd =
        calls().openat(AT_FDCWD, ".", linux_only::path_only | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return fd;
    the_root = fd;
  }
  return the_root;
}

int open_beneath(const std::string& path, int flags, mode_t mode) {
  const int root = start_folder();
  if (root < 0) return -ENOENT;
  const std::string& where = path.empty() ? std::string(".") : path;
  const int fd = calls().openat_beneath(root, where.c_str(), flags | O_CLOEXEC, mode);
  // EXDEV and EISDIR are openat2's own answers (an escape, a folder opened for writing).
  if (fd >= 0 || fd == -EXDEV || fd == -EISDIR || !lacks_call(fd)) return fd;
  return open_by_hand(where, flags, mode);
}

void ignore_file_size_signal() {
  static bool done = false;
  if (done) return;
  done = true;
  Calls& d = calls();
  struct sigaction current {};
  if (d.sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    d.sigaction(SIGXFSZ, &ignore, nullptr);
  }
}

Fault PosixDisk::list(const std::string& folder, std::vector<std::string>& names) {
  const Folder fd(folder);
  if (fd.get() < 0) return fault_of(fd.get());
  return fault_of(calls().list(fd.get(), names));
}

Fault PosixDisk::entry_facts(const std::string& path, Facts& facts) {
  std::string folder;
  std::string entry;
  split(path, folder, entry);
  if (entry.empty() || entry == "." || entry == "..") return facts_of_path(path, facts);
  const Folder fd(folder);
  if (fd.get() < 0) return fault_of(fd.get());
  struct stat host;
  const int known = calls().fstatat(fd.get(), entry.c_str(), &host, AT_SYMLINK_NOFOLLOW);
  if (known < 0) return fault_of(known);
  facts = facts_from(host);
  return Fault::none;
}

Fault PosixDisk::facts(const std::string& path, Facts& facts) {
  return facts_of_path(path, facts);
}

Fault PosixDisk::facts_of_path(const std::string& path, Facts& facts) {
  if (path.empty() || path == ".") {
    const int root = start_folder();
    return root < 0 ? fault_of(root) : facts_of(root, facts);
  }
  const Fd fd(open_beneath(path, linux_only::path_only));
  if (fd.get() < 0) return fault_of(fd.get());
  return facts_of(fd.get(), facts);
}

Fault PosixDisk::resolve_beneath(const std::string& path, std::string& resolved) {
  Walk walk(path);
  if (const int walked = walk.to_last(Walk::LastLink::follow); walked < 0) {
    return fault_of(walked);
  }
  if (!walk.last().empty() && !walk.last_exists()) return Fault::missing;
  resolved = walk.path();
  return Fault::none;
}

Fault PosixDisk::create(const std::string& path) {
  ignore_file_size_signal();
  const int made = open_beneath(path, O_CREAT | O_EXCL | O_WRONLY | O_NOCTTY, 0666);
  if (made < 0) return fault_of(made);
  // The file is there; a close that fails leaves it in a state no one can vouch for.
  return calls().close(made) < 0 ? Fault::io : Fault::none;
}

Fault PosixDisk::open(const std::string& path, Access access, Handle& file) {
  ignore_file_size_signal();
  const int mode = access == Access::read_write   ? O_RDWR
                   : access == Access::write_only ? O_WRONLY
                                                  : O_RDONLY;
  // Non-blocking, so that a pipe of that name cannot stall the open before it is refused.
  const int fd = open_beneath(path, mode | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fault_of(fd);
  struct stat host;
  if (calls().fstat(fd, &host) < 0 || !S_ISREG(host.st_mode)) {
    calls().close(fd);
    return Fault::refused;
  }
  file = fd;
  return Fault::none;
}

Fault PosixDisk::facts_of(Handle file, Facts& facts) {
  struct stat host;
  const int known = calls().fstat(fd_of(file), &host);
  if (known < 0) return fault_of(known);
  facts = facts_from(host);
  return Fault::none;
}

Fault PosixDisk::read_at(Handle file, std::uint64_t offset, void* buffer, std::size_t count,
                         std::size_t& done) {
  done = 0;
  while (done < count) {
    const ssize_t n = calls().pread(fd_of(file), static_cast<unsigned char*>(buffer) + done,
                                    count - done, static_cast<off_t>(offset + done));
    if (n < 0) return fault_of(static_cast<int>(n));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return Fault::none;
}

Fault PosixDisk::write_at(Handle file, std::uint64_t offset, const void* buffer, std::size_t count,
                          std::size_t& done) {
  done = 0;
  const ssize_t n = calls().pwrite(fd_of(file), buffer, count, static_cast<off_t>(offset));
  if (n < 0) return fault_of(static_cast<int>(n));
  done = static_cast<std::size_t>(n);
  return Fault::none;
}

Fault PosixDisk::sync(Handle file) {
  return fault_of(calls().fsync(fd_of(file)));
}

Fault PosixDisk::sync_data(Handle file) {
  return fault_of(calls().fdatasync(fd_of(file)));
}

int sync_folder(int folder) {
  const Fd readable(calls().openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (readable.get() < 0) return readable.get();
  return calls().fsync(readable.get());
}

Fault PosixDisk::sync_entry(const std::string& path) {
  std::string folder;
  std::string entry;
  split(path, folder, entry);
  const Folder fd(folder);
  if (fd.get() < 0) return fault_of(fd.get());
  return fault_of(sync_folder(fd.get()));
}

Fault PosixDisk::close(Handle file) {
  return fault_of(calls().close(fd_of(file)));
}

Fault PosixDisk::remove(const std::string& path) {
  std::string folder;
  std::string entry;
  split(path, folder, entry);
  const Folder fd(folder);
  if (fd.get() < 0) return fault_of(fd.get());
  return fault_of(calls().unlinkat(fd.get(), entry.c_str(), 0));
}

Fault PosixDisk::lock_start_folder() {
  if (the_lock >= 0) return Fault::none;
  const int root = start_folder();
  if (root < 0) return fault_of(root);
  const int fd = calls().openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return fault_of(fd);
  int done = 0;
  do {
    done = calls().flock(fd, LOCK_EX | LOCK_NB);
  } while (done == -EINTR);
  if (done < 0) {
    calls().close(fd);
    return done == -EWOULDBLOCK ? Fault::sharing : fault_of(done);
  }
  the_lock = fd;
  return Fault::none;
}

void PosixDisk::unlock_start_folder() {
  if (the_lock < 0) return;
  calls().close(the_lock);  // the last descriptor of its open file: the lock goes with it
  the_lock = -1;
}

Fault PosixDisk::start_folder_path(std::string& path) {
  const int root = start_folder();
  if (root < 0) return fault_of(root);
  // The programs never change their folder, so the current folder's name is the start
  // folder's, as long as it still leads to that folder: one removed or moved away is not told.
  std::string name;
  if (const int got = calls().current_folder(name); got < 0) return fault_of(got);
  struct stat named;
  struct stat held;
  if (name.empty() || name[0] != '/' || calls().fstatat(AT_FDCWD, name.c_str(), &named, 0) < 0 ||
      calls().fstat(root, &held) < 0 || named.st_dev != held.st_dev ||
      named.st_ino != held.st_ino) {
    return Fault::missing;
  }
  path = std::move(name);
  return Fault::none;
}

}  // namespace owl::host::posix

namespace owl::host {

void write_out_from_signal(Handle file, std::uint64_t offset, const void* bytes,
                           std::size_t count) noexcept {
  const int fd = static_cast<int>(file);
  posix::Calls& d = posix::calls();  // pwrite and close are signal-safe through the seam too
  std::size_t at = 0;
  while (at < count) {
    const ssize_t n = d.pwrite(fd, static_cast<const unsigned char*>(bytes) + at, count - at,
                               static_cast<off_t>(offset + at));
    if (n <= 0 && n != -EINTR) break;
    if (n > 0) at += static_cast<std::size_t>(n);
  }
  d.close(fd);
}

}  // namespace owl::host

namespace owl::host::testing {
void forget_start_folder() {
  if (posix::the_lock >= 0) posix::calls().close(posix::the_lock);
  posix::the_lock = -1;
  if (posix::the_root >= 0) posix::calls().close(posix::the_root);
  posix::the_root = -1;
}
}  // namespace owl::host::testing
