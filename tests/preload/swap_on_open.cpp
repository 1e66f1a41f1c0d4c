// Loaded into a program under test (LD_PRELOAD): swaps a name for another entry at the moment
// the program opens that name for writing, for the Nth time, so that a test reaches the instant
// between a program's checks of a file and its open of it without any wait. In the program
// named by SWAP_IN only: before the SWAP_AT-th (default 1) open for writing of a path whose last
// component is SWAP_NAME, the entry SWAP_WITH (a prepared link, in the same folder) is renamed
// over that path. The open then goes on as the program asked.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int g_seen = 0;

bool in_program() {
  const char* in = getenv("SWAP_IN");
  return in != nullptr && strcmp(in, program_invocation_short_name) == 0;
}

const char* last_component(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

void swap_before(int dir_fd, const char* path, unsigned long long flags) {
  const char* name = getenv("SWAP_NAME");
  const char* with = getenv("SWAP_WITH");
  if (name == nullptr || with == nullptr || path == nullptr || !in_program()) return;
  if ((flags & O_ACCMODE) == O_RDONLY || (flags & O_PATH) != 0) return;
  if (strcmp(last_component(path), name) != 0) return;
  const char* at = getenv("SWAP_AT");
  if (++g_seen != (at != nullptr ? atoi(at) : 1)) return;
  const int saved = errno;
  if (renameat(AT_FDCWD, with, dir_fd, path) != 0) abort();  // the test's setup is wrong
  errno = saved;
}

}  // namespace

extern "C" int openat(int dir_fd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  swap_before(dir_fd, path, static_cast<unsigned long long>(flags));
  using Openat = int (*)(int, const char*, int, ...);
  static const auto real = reinterpret_cast<Openat>(dlsym(RTLD_NEXT, "openat"));
  return real(dir_fd, path, flags, mode);
}

extern "C" long syscall(long number, ...) {
  va_list args;
  va_start(args, number);
  long a[6];
  for (long& word : a) word = va_arg(args, long);
  va_end(args);
  if (number == SYS_openat2) {
    const auto* how = reinterpret_cast<const open_how*>(a[2]);
    swap_before(static_cast<int>(a[0]), reinterpret_cast<const char*>(a[1]), how->flags);
  }
  using Syscall = long (*)(long, ...);
  static const auto real = reinterpret_cast<Syscall>(dlsym(RTLD_NEXT, "syscall"));
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
