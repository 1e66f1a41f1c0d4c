#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "services/host/posix/calls.h"
#include "services/host/posix/disk.h"
#include "services/host/posix/faults.h"
#include "services/host/posix/linux.h"

// The replacing copy's mechanism on this host; which copies are allowed and what a failure
// is called stay with the command that asks for it.
namespace owl::host::posix {
namespace {

// Test builds make variants of owlcmd without one of these syncs, to show that the crash-state
// test catches a missing one; the programs that users get always make both.
#ifdef OWL_TEST_ONLY_LEAVE_OUT_TEMP_FILE_SYNC
constexpr bool sync_temp_file = false;
#else
constexpr bool sync_temp_file = true;
#endif
#ifdef OWL_TEST_ONLY_LEAVE_OUT_FOLDER_SYNC
constexpr bool sync_folder_after_rename = false;
#else
constexpr bool sync_folder_after_rename = true;
#endif

// The copy's permission bits, before the umask: the source's read, write and execute bits
// and write for the owner, never set-user, set-group or sticky.
mode_t copy_mode(const struct stat& source) {
  return (source.st_mode & 0777) | S_IWUSR;
}

// The temporary copy: known to the signal handler, so that a stop by a signal removes it once
// it has a name.
volatile sig_atomic_t temp_armed = 0;
int temp_folder = -1;
char temp_name[64];

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// unlinkat and raise are signal-safe through the seam.
void remove_temp_and_stop(int number) {
  Calls& d = calls();
  if (temp_armed) d.unlinkat(temp_folder, temp_name, 0);
  d.raise(number);  // delivered with the default action once this handler returns
}

// Whether an anonymous file in the folder failed only because the host or its file system
// does not offer them, so that a named temporary file can take its place (ENOENT: a file
// system that looks the flag up as a name).
bool no_anonymous_files(int result) {
  return lacks_call(result) || result == -ENOENT;
}

class TempFile {
 public:
  TempFile(int folder, mode_t mode) {
    struct sigaction handler {};
    handler.sa_handler = remove_temp_and_stop;
    handler.sa_flags = SA_RESETHAND;
    sigfillset(&handler.sa_mask);
    Calls& d = calls();
    for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
      d.sigaction(stop_signals[i], nullptr, &saved_[i]);
      if (saved_[i].sa_handler != SIG_IGN) d.sigaction(stop_signals[i], &handler, nullptr);
    }
    temp_folder = folder;
    // Anonymous until complete: a copy stopped in any way leaves nothing behind.
    fd_ = d.openat(folder, ".", linux_only::anonymous_file | O_WRONLY | O_CLOEXEC, mode);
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
    Calls& d = calls();
    const sigset_t blocked = block();
    if (fd_ >= 0) d.close(fd_);
    if (temp_armed) d.unlinkat(temp_folder, temp_name, 0);
    temp_armed = 0;
    unblock(blocked);
    for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
      d.sigaction(stop_signals[i], &saved_[i], nullptr);
    }
  }

  int fd() const { return fd_; }
  int error() const { return error_; }

  // Puts the complete copy in the destination's place durably: its bytes synced, then a
  // name given, then renamed over the destination, then the folder synced. 0 or the errno.
  int commit(const std::string& name) {
    Calls& d = calls();
    int result = sync_temp_file ? -d.fsync(fd_) : 0;
    const sigset_t blocked = block();
    if (result == 0 && anonymous_) result = link_anonymous();
    if (const int closed = d.close(fd_); result == 0 && closed < 0) result = -closed;
    fd_ = -1;
    if (result == 0) result = -d.renameat(temp_folder, temp_name, temp_folder, name.c_str());
    if (result == 0) temp_armed = 0;
    unblock(blocked);
    if (result == 0 && sync_folder_after_rename) result = -posix::sync_folder(temp_folder);
    return result;
  }

 private:
  // Creates a fresh name for the temporary file with openat's flags, or links the anonymous
  // one there (flags 0): the descriptor (or 0), or -errno.
  int create_named(int flags, mode_t mode) {
    Calls& d = calls();
    static unsigned counter = 0;
    int result = -EEXIST;
    for (int attempt = 0; attempt < 100 && result == -EEXIST; ++attempt) {
      // A leading dot and two dots: no DOS name can ever reach this file.
      std::snprintf(temp_name, sizeof temp_name, ".owlcmd.%d.%u.tmp", static_cast<int>(d.getpid()),
                    counter++);
      if (flags != 0) {
        result = d.openat(temp_folder, temp_name, flags, mode);
      } else {
        char self[32];
        std::snprintf(self, sizeof self, "%s%d", linux_only::own_descriptors, fd_);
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

  static sigset_t block() {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    calls().sigprocmask(SIG_BLOCK, &all, &before);
    return before;
  }
  static void unblock(const sigset_t& before) {
    calls().sigprocmask(SIG_SETMASK, &before, nullptr);
  }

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
    Calls& d = calls();
    off_t at = from;
    while (in_kernel_ && at < to) {
      off_t in_at = at;
      off_t out_at = at;
      const auto want = static_cast<std::size_t>(std::min<off_t>(to - at, off_t{1} << 30));
      const ssize_t moved = d.copy_file_range(in_, &in_at, out_, &out_at, want);
      if (moved > 0) {
        at += moved;
        moved_any_ = true;
        continue;
      }
      if (moved == 0) return 0;
      // Once bytes went through the kernel, a failure is the copy's own.
      if (moved_any_ || !lacks_call(static_cast<int>(moved))) return static_cast<int>(-moved);
      in_kernel_ = false;
    }
    if (at < to && !buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBuffer);
    while (at < to) {
      const auto want = static_cast<std::size_t>(std::min<off_t>(to - at, kBuffer));
      const ssize_t got = d.pread(in_, buffer_.get(), want, at);
      if (got == 0) return 0;
      if (got < 0) return static_cast<int>(-got);
      for (ssize_t done = 0; done < got;) {
        const ssize_t put =
            d.pwrite(out_, buffer_.get() + done, static_cast<std::size_t>(got - done), at + done);
        if (put < 0) return static_cast<int>(-put);
        if (put == 0) return ENOSPC;  // nothing taken: the disk is full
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
  Calls& d = calls();
  // Shared extents where the file system has them; any refusal leaves the other ways.
  if (way == CopyWay::best && d.clone_file(out, in) == 0) return 0;
  struct stat facts {};
  if (const int known = d.fstat(in, &facts); known < 0) return -known;
  d.fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
  Mover mover(in, out, way);
  // Only the data is moved, hole by hole as the host reports them; the holes stay holes.
  off_t at = 0;
  while (at < facts.st_size) {
    off_t data = d.lseek(in, at, SEEK_DATA);
    if (data == -ENXIO) break;  // only a hole is left
    off_t hole = data >= 0 ? d.lseek(in, data, SEEK_HOLE) : facts.st_size;
    if (data < 0) data = at;  // no word of holes: all of it is data
    if (hole < 0) hole = facts.st_size;
    if (const int failure = mover.move(data, std::min(hole, facts.st_size)); failure != 0) {
      return failure;
    }
    at = hole;
  }
  if (const int sized = d.ftruncate(out, facts.st_size); sized < 0) return -sized;
  return 0;
}

CopyResult PosixDisk::replace_with_copy(Handle source, const std::string& destination,
                                        CopyWay way) {
  ignore_file_size_signal();
  const int in = static_cast<int>(source);
  CopyResult result;
  struct stat source_facts {};
  if (const int known = calls().fstat(in, &source_facts); known < 0) {
    result.fault = fault_of(known);
    return result;
  }
  const std::size_t slash = destination.rfind('/');
  const std::string folder_path = slash == std::string::npos ? "." : destination.substr(0, slash);
  const std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
  const Fd folder(open_beneath(folder_path, linux_only::path_only | O_DIRECTORY));
  if (folder.get() < 0) {
    result.fault = fault_of(folder.get());
    return result;
  }
  TempFile temp(folder.get(), copy_mode(source_facts));
  if (temp.fd() < 0) {
    result.fault = fault_of(temp.error());
    return result;
  }
  result.stage = CopyStage::transfer;
  if (const int failure = copy_bytes(in, temp.fd(), way); failure != 0) {
    result.fault = fault_of(failure);
    return result;
  }
  const timespec times[2] = {{0, UTIME_OMIT}, source_facts.st_mtim};
  if (const int set = calls().futimens(temp.fd(), times); set != 0) {
    result.fault = fault_of(set);
    return result;
  }
  result.stage = CopyStage::finish;
  result.fault = fault_of(temp.commit(name));
  return result;
}

}  // namespace owl::host::posix
