// Calls in front of the POSIX host's that answer as a host without some of its fast calls
// would (no openat2, no anonymous files, no copy in the kernel), so that the portable ways are
// taken on this one; and the list of those hosts that the escape, stopped-copy and durability
// tests run on, the fast one first.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "services/host/posix/calls.h"

namespace owl::testing {

// The errno that each fast call answers with; 0: the host's own answer.
struct Lacking {
  int openat2 = 0;    // openat2 with RESOLVE_BENEATH: the walk by hand
  int anonymous = 0;  // O_TMPFILE: a named temporary file
  int in_kernel = 0;  // shared extents and copy_file_range: the buffer of ours
};

class PortableCalls : public host::posix::Calls {
 public:
  explicit PortableCalls(Lacking lacking) : lacking_(lacking) {}
  int openat_beneath(int dir_fd, const char* path, int flags, mode_t mode) override {
    if (lacking_.openat2 != 0) return -lacking_.openat2;
    return Calls::openat_beneath(dir_fd, path, flags, mode);
  }
  int openat(int dir_fd, const char* path, int flags, mode_t mode) override {
    if (lacking_.anonymous != 0 && (flags & O_TMPFILE) == O_TMPFILE) return -lacking_.anonymous;
    return Calls::openat(dir_fd, path, flags, mode);
  }
  int clone_file(int out, int in) override {
    if (lacking_.in_kernel != 0) return -lacking_.in_kernel;
    return Calls::clone_file(out, in);
  }
  ssize_t copy_file_range(int in, off_t* in_at, int out, off_t* out_at,
                          std::size_t count) override {
    if (lacking_.in_kernel != 0) return -lacking_.in_kernel;
    return Calls::copy_file_range(in, in_at, out, out_at, count);
  }

 private:
  Lacking lacking_;
};

struct PortableHost {
  std::string name;  // a test name's part
  Lacking lacking;
};

inline void PrintTo(const PortableHost& host, std::ostream* out) {
  *out << host.name;
}

// The fast host, then each portable way by each answer that chooses it.
inline std::vector<PortableHost> portable_hosts() {
  return {
      {"Fast", {}},
      {"NoOpenat2", {.openat2 = ENOSYS}},
      {"Openat2Filtered", {.openat2 = EPERM}},
      {"Openat2FlagsUnknown", {.openat2 = EINVAL}},
      {"NoAnonymousFilesOnTheDisk", {.anonymous = EOPNOTSUPP}},
      {"NoAnonymousFilesInTheKernel", {.anonymous = EISDIR}},
      {"NoAnonymousFilesFlagUnknown", {.anonymous = EINVAL}},
      {"NoCopyInTheKernel", {.in_kernel = ENOSYS}},
      {"NoCopyAcrossFileSystems", {.in_kernel = EXDEV}},
      {"NoCopyOfThisFileKind", {.in_kernel = EBADF}},
      {"NoCopyOnTheDisk", {.in_kernel = EOPNOTSUPP}},
      {"AllFiltered", {.openat2 = EPERM, .anonymous = EPERM, .in_kernel = EPERM}},
  };
}

}  // namespace owl::testing
