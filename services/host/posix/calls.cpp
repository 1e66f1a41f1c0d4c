#include "services/host/posix/calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "services/host/posix/linux.h"

namespace owl::host::posix {
namespace {

Calls host_calls;
// Not owned; null stands for host_calls.
Calls* installed = nullptr;

// Reads errno, so it must wrap the call directly or follow it with nothing between that could set
// errno. A missing file gives -1 with errno ENOENT (2 on Linux) and comes out as -2; zero and
// positive results pass unchanged, in their own type.
template <typename T>
T or_errno(T result) {
  return result < 0 ? static_cast<T>(-errno) : result;
}

}  // namespace

int Calls::openat(int dir_fd, const char* path, int flags, mode_t mode) {
  return or_errno(::openat(dir_fd, path, flags, mode));
}

int Calls::openat_beneath(int dir_fd, const char* path, int flags, mode_t mode) {
#ifdef SYS_openat2
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags);
  how.mode = (flags & (O_CREAT | linux_only::anonymous_file)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, dir_fd, path, &how, sizeof how);
  } while (fd < 0 && errno == EAGAIN);
  return fd < 0 ? -errno : static_cast<int>(fd);
#else
  (void)dir_fd, (void)path, (void)flags, (void)mode;
  return -ENOSYS;
#endif
}

ssize_t Calls::pread(int fd, void* buffer, std::size_t count, off_t offset) {
  ssize_t n;
  // Only an interruption is repeated; a short count goes back as it is, and the caller must go on
  // from there.
  do {
    n = ::pread(fd, buffer, count, offset);
  } while (n < 0 && errno == EINTR);
  return or_errno(n);
}

ssize_t Calls::pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  ssize_t n;
  do {
    n = ::pwrite(fd, buffer, count, offset);
  } while (n < 0 && errno == EINTR);
  return or_errno(n);
}

int Calls::fstat(int fd, struct stat* facts) {
  return or_errno(::fstat(fd, facts));
}

int Calls::fstatat(int dir_fd, const char* path, struct stat* facts, int flags) {
  return or_errno(::fstatat(dir_fd, path, facts, flags));
}

ssize_t Calls::readlinkat(int dir_fd, const char* path, std::string& target) {
  char buffer[4096];
  const ssize_t n = ::readlinkat(dir_fd, path, buffer, sizeof buffer);
  if (n < 0) return -errno;
  // readlinkat cuts a long target without saying so, so a full buffer may be a cut one: 4095 bytes
  // are accepted, 4096 refused. target is left untouched on failure.
  if (static_cast<std::size_t>(n) == sizeof buffer) return -ENAMETOOLONG;
  target.assign(buffer, static_cast<std::size_t>(n));
  return n;
}

int Calls::list(int dir_fd, std::vector<std::string>& names) {
  // A descriptor of its own, because closedir closes the one given to fdopendir, and because
  // dir_fd may be open only as a path, which cannot be read.
  const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    // Saved first, since close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return -error;
  }
  names.clear();
  // readdir returns null both at the end and on a fault, and only errno tells them apart, so it is
  // cleared before each read.
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
    errno = 0;
  }
  const int error = errno;
  ::closedir(folder);
  // 0 at a normal end; after a fault, names still holds the entries read before it.
  return -error;
}

int Calls::fsync(int fd) {
  return or_errno(::fsync(fd));
}

int Calls::fdatasync(int fd) {
  return or_errno(::fdatasync(fd));
}

int Calls::renameat(int from_dir, const char* from, int to_dir, const char* to) {
  return or_errno(::renameat(from_dir, from, to_dir, to));
}

int Calls::linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  return or_errno(::linkat(from_dir, from, to_dir, to, flags));
}

int Calls::unlinkat(int dir_fd, const char* path, int flags) {
  return or_errno(::unlinkat(dir_fd, path, flags));
}

int Calls::futimens(int fd, const struct timespec times[2]) {
  return or_errno(::futimens(fd, times));
}

int Calls::close(int fd) {
  // Linux frees the descriptor even when close reports an error, so it is never retried.
  return or_errno(::close(fd));
}

int Calls::flock(int fd, int operation) {
  return or_errno(::flock(fd, operation));
}

int Calls::current_folder(std::string& name) {
  std::string buffer(256, '\0');
  // Doubles the buffer while the name does not fit: a path of 300 bytes fails at 256 and fits at
  // 512.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return -errno;
    buffer.resize(buffer.size() * 2);
  }
  name.assign(buffer.c_str());
  return 0;
}

ssize_t Calls::copy_file_range(int in, off_t* in_at, int out, off_t* out_at, std::size_t count) {
  // With offsets passed by pointer the kernel advances these and leaves the descriptors' own
  // positions alone.
  loff_t from = *in_at;
  loff_t to = *out_at;
  ssize_t n;
  do {
    n = ::copy_file_range(in, &from, out, &to, count, 0);
  } while (n < 0 && errno == EINTR);
  *in_at = static_cast<off_t>(from);
  *out_at = static_cast<off_t>(to);
  return or_errno(n);
}

off_t Calls::lseek(int fd, off_t offset, int whence) {
  return or_errno(::lseek(fd, offset, whence));
}

int Calls::clone_file(int out, int in) {
  // The ioctl is made on the destination, with the source as its argument.
  return or_errno(::ioctl(out, FICLONE, in));
}

int Calls::ftruncate(int fd, off_t size) {
  return or_errno(::ftruncate(fd, size));
}

int Calls::fadvise(int fd, off_t offset, off_t length, int advice) {
  return -::posix_fadvise(fd, offset, length, advice);  // gives the errno itself
}

int Calls::map_memory(std::size_t size, void*& block) {
  void* const mapped =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return -errno;
  block = mapped;
  return 0;
}

int Calls::unmap_memory(void* block, std::size_t size) {
  return or_errno(::munmap(block, size));
}

int Calls::advise_memory(void* block, std::size_t size, int advice) {
  return or_errno(::madvise(block, size, advice));
}

ssize_t Calls::read(int fd, void* buffer, std::size_t count) {
  return or_errno(::read(fd, buffer, count));
}

ssize_t Calls::write(int fd, const void* buffer, std::size_t count) {
  return or_errno(::write(fd, buffer, count));
}

int Calls::pipe2(int ends[2], int flags) {
  return or_errno(::pipe2(ends, flags));
}

int Calls::dup2(int from, int to) {
  return or_errno(::dup2(from, to));
}

int Calls::fcntl(int fd, int command, int argument) {
  return or_errno(::fcntl(fd, command, argument));
}

int Calls::close_range(unsigned first, unsigned last, int flags) {
  return or_errno(::close_range(first, last, flags));
}

pid_t Calls::fork() {
  // The child's 0 is not negative, so it passes through as the parent's pid does.
  return or_errno(::fork());
}

int Calls::execve(const char* program, char* const argv[], char* const environment[]) {
  return or_errno(::execve(program, argv, environment));
}

void Calls::exit_now(int status) {
  ::_exit(status);
}

pid_t Calls::getpid() {
  return ::getpid();
}

pid_t Calls::getppid() {
  return ::getppid();
}

int Calls::end_with_parent(int signal_number) {
  return or_errno(::prctl(PR_SET_PDEATHSIG, signal_number));
}

int Calls::waitid(idtype_t kind, id_t id, siginfo_t* info, int options) {
  return or_errno(::waitid(kind, id, info, options));
}

pid_t Calls::waitpid(pid_t pid, int* status, int options) {
  return or_errno(::waitpid(pid, status, options));
}

int Calls::kill(pid_t pid, int signal_number) {
  return or_errno(::kill(pid, signal_number));
}

int Calls::nanosleep(const timespec* pause, timespec* left) {
  return or_errno(::nanosleep(pause, left));
}

int Calls::sigaction(int number, const struct sigaction* action, struct sigaction* before) {
  return or_errno(::sigaction(number, action, before));
}

int Calls::sigprocmask(int how, const sigset_t* set, sigset_t* before) {
  return or_errno(::sigprocmask(how, set, before));
}

int Calls::pthread_sigmask(int how, const sigset_t* set, sigset_t* before) {
  return -::pthread_sigmask(how, set, before);  // gives the errno itself
}

int Calls::raise(int number) {
  return or_errno(::raise(number));
}

int Calls::isatty(int fd) {
  // isatty fails with 0, not -1, so or_errno would take the failure for a success.
  return ::isatty(fd) == 1 ? 1 : -errno;
}

int Calls::window_size(int fd, winsize* size) {
  return or_errno(::ioctl(fd, TIOCGWINSZ, size));
}

int Calls::tcgetattr(int fd, termios* settings) {
  return or_errno(::tcgetattr(fd, settings));
}

int Calls::tcsetattr(int fd, int when, const termios* settings) {
  return or_errno(::tcsetattr(fd, when, settings));
}

int Calls::tcflush(int fd, int queue) {
  return or_errno(::tcflush(fd, queue));
}

int Calls::poll(pollfd* fds, nfds_t count, int timeout_ms) {
  return or_errno(::poll(fds, count, timeout_ms));
}

// Takes a result in the -errno form; 0 or a positive one matches no case and gives false. Some of
// these codes also have ordinary meanings, so a caller must first rule those out, as open_beneath
// does with EXDEV and EISDIR.
bool lacks_call(int result) {
  switch (-result) {
    case ENOSYS:      // no such call on this kernel or system
    case EOPNOTSUPP:  // not on this file system
    case EINVAL:      // a flag this kernel does not know
    case EISDIR:      // O_TMPFILE taken by an older kernel as a folder opened for writing
    case EXDEV:       // copy_file_range between file systems on older kernels
    case EBADF:       // copy_file_range on a file kind it cannot take
    case EPERM:       // a system-call filter (a container's) that refuses the call
      return true;
    default:
      return false;
  }
}

// Looks at the pointer anew each time, without a lock or allocation, so signal handlers can use it
// too.
Calls& calls() {
  return installed != nullptr ? *installed : host_calls;
}

// Takes effect at the next calls(); a reference fetched earlier still leads to the previous
// object.
void install_calls(Calls* replacement) {
  installed = replacement;
}

}  // namespace owl::host::posix
