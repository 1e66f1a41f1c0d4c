// The POSIX host's inner seam: the file calls its disk makes, so that tests can reach the
// paths a host takes only sometimes (no openat2, the order of a durable copy's steps).
// Every call returns what the host call returns, except that a failure gives -errno.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace owl::host::posix {

class Calls {
 public:
  virtual ~Calls() = default;
  virtual int openat(int dir_fd, const char* path, int flags, mode_t mode);
  // openat2 with RESOLVE_BENEATH (and RESOLVE_NO_MAGICLINKS); -ENOSYS where the host lacks it.
  virtual int openat_beneath(int dir_fd, const char* path, int flags, mode_t mode);
  virtual ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset);
  virtual ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset);
  virtual int fstat(int fd, struct stat* facts);
  virtual int fstatat(int dir_fd, const char* path, struct stat* facts, int flags);
  virtual ssize_t readlinkat(int dir_fd, const char* path, std::string& target);
  // The entry names of an open folder ("." and ".." left out), in no particular order.
  virtual int list(int dir_fd, std::vector<std::string>& names);
  // Makes the file's bytes durable (fsync); for a folder opened for reading, its entries.
  virtual int fsync(int fd);
  virtual int renameat(int from_dir, const char* from, int to_dir, const char* to);
  virtual int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags);
  virtual int unlinkat(int dir_fd, const char* path, int flags);
  virtual int futimens(int fd, const struct timespec times[2]);
  virtual int close(int fd);
  virtual int flock(int fd, int operation);
  // The process's current folder by its full name, links resolved (getcwd).
  virtual int current_folder(std::string& name);
};

// The calls in use: the host's, unless a test installed others.
Calls& calls();

// Puts calls in front of the host's (nullptr: the host's again). The caller keeps them alive.
void install_calls(Calls* calls);

// An open descriptor that is closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) calls().close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace owl::host::posix
