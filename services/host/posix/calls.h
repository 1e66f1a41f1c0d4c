// The POSIX host's inner seam: the file calls its disk and its replacing copy make, so that
// tests can reach the paths a host takes only sometimes (no openat2, no anonymous files, no copy
// in the kernel, the order of a durable copy's steps). Every call returns what the host call
// returns, except that a failure gives -errno.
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
  // The replacing copy's transfer: bytes moved in the kernel (copy_file_range, both offsets
  // given), the data and holes of a file (lseek), shared extents (ioctl FICLONE) and the size.
  virtual ssize_t copy_file_range(int in, off_t* in_at, int out, off_t* out_at, std::size_t count);
  virtual off_t lseek(int fd, off_t offset, int whence);
  virtual int clone_file(int out, int in);
  virtual int ftruncate(int fd, off_t size);
};

// Whether a call's answer says that the host lacks the call itself (an older kernel, another
// system, a file system without it, or a filter that forbids it), not that this use of it
// failed: the portable way is then taken, which meets any real fault by itself.
bool lacks_call(int result);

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
