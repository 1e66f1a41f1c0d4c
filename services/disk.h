// The host file calls that the drive and the numbered files make, behind one small interface,
// so that tests can put a fake behind them (a short write at the Nth write, no openat2).
// Every call returns what the host call returns, except that a failure gives -errno.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace owl::disk {

class Disk {
 public:
  virtual ~Disk() = default;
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
};

// The disk in use: the host's, unless a test installed another one.
Disk& current();

// Puts a disk in front of the host (nullptr: the host's again). The caller keeps it alive.
void install(Disk* disk);

}  // namespace owl::disk
