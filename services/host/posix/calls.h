// The POSIX host's inner seam: every system call its disk, replacing copy, processes and
// terminal make, so that tests can reach the paths a host takes only sometimes (no openat2, no
// anonymous files, no copy in the kernel, the order of a durable copy's steps, a fault in the
// middle of a copy). Every call returns what the host call returns, except that a failure gives
// -errno. The calls marked "signal-safe" are made from signal handlers and between fork and
// exec: the host's make their system call and nothing else (no allocation, no lock), and calls
// put in front of them must keep it so. The terminal database's library (terminfo.cpp) stays
// outside: its calls read a description, and the terminal's own calls are here.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>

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
  // Makes the file's bytes durable with what a read of them needs (its length), not its times.
  virtual int fdatasync(int fd);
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
  // posix_fadvise: a hint of how the file will be read.
  virtual int fadvise(int fd, off_t offset, off_t length, int advice);

  // Memory: anonymous, private, read-write pages (mmap) into block, 0 or -errno; the pages
  // given back (munmap); a hint of how they will be used (madvise).
  virtual int map_memory(std::size_t size, void*& block);
  virtual int unmap_memory(void* block, std::size_t size);
  virtual int advise_memory(void* block, std::size_t size, int advice);

  // Descriptors of the processes and the terminal. read and write are made once: an
  // interruption (-EINTR) is the caller's to retry or to see. All signal-safe but pipe2.
  virtual ssize_t read(int fd, void* buffer, std::size_t count);
  virtual ssize_t write(int fd, const void* buffer, std::size_t count);
  virtual int pipe2(int ends[2], int flags);
  virtual int dup2(int from, int to);
  virtual int fcntl(int fd, int command, int argument);
  virtual int close_range(unsigned first, unsigned last, int flags);

  // Processes; all signal-safe.
  virtual pid_t fork();
  virtual int execve(const char* program, char* const argv[], char* const environment[]);
  // _exit. It cannot fail and never returns, so nothing can stand in front of it.
  [[noreturn]] static void exit_now(int status);
  virtual pid_t getpid();
  virtual pid_t getppid();
  // The signal this process gets when its parent ends (prctl PR_SET_PDEATHSIG).
  virtual int end_with_parent(int signal_number);
  virtual int waitid(idtype_t kind, id_t id, siginfo_t* info, int options);
  virtual pid_t waitpid(pid_t pid, int* status, int options);
  virtual int kill(pid_t pid, int signal_number);
  // Made once: an interruption is the caller's, with the time left in left.
  virtual int nanosleep(const timespec* pause, timespec* left);

  // Signals; all signal-safe.
  virtual int sigaction(int number, const struct sigaction* action, struct sigaction* before);
  virtual int sigprocmask(int how, const sigset_t* set, sigset_t* before);
  virtual int pthread_sigmask(int how, const sigset_t* set, sigset_t* before);
  virtual int raise(int number);

  // The terminal; tcsetattr is signal-safe. isatty gives 1 for a terminal.
  virtual int isatty(int fd);
  // The terminal's rows and columns (ioctl TIOCGWINSZ).
  virtual int window_size(int fd, winsize* size);
  virtual int tcgetattr(int fd, termios* settings);
  virtual int tcsetattr(int fd, int when, const termios* settings);
  virtual int tcflush(int fd, int queue);
  // Made once: an interruption is the caller's to see.
  virtual int poll(pollfd* fds, nfds_t count, int timeout_ms);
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
