// What the POSIX host takes from Linux beyond POSIX, named in one place. The host is built and
// tested on Linux only; on another system the build stops here until someone builds it there.
// Each call that the host makes of these answers for itself where a kernel lacks it (lacks_call
// in calls.h), and the host then takes the portable way.
#pragma once

#ifndef __linux__
#error "the POSIX host is built and tested on Linux only"
#endif

#include <fcntl.h>
#include <linux/fs.h>       // FICLONE: the ioctl that shares a file's extents (Calls::clone_file)
#include <linux/openat2.h>  // open_how, RESOLVE_BENEATH: openat2 (Calls::openat_beneath)
#include <sys/mman.h>       // MADV_HUGEPAGE: memory backed by huge pages (Calls::advise_memory)
#include <sys/prctl.h>      // PR_SET_PDEATHSIG: a child's end with its parent
#include <sys/syscall.h>    // SYS_openat2: no C library wraps it

namespace owl::host::posix::linux_only {

// A descriptor that names an entry without opening it for reading or writing: the folders of
// a walk, the destination's folder of a copy.
inline constexpr int path_only = O_PATH;
// An anonymous file in a folder, given a name only once it is complete.
inline constexpr int anonymous_file = O_TMPFILE;
// The folder of this process's open descriptors by number, through which an anonymous file is
// given its name (linkat with AT_SYMLINK_FOLLOW).
inline constexpr const char* own_descriptors = "/proc/self/fd/";
// This process's own program file.
inline constexpr const char* own_program = "/proc/self/exe";
// The advice that anonymous memory be backed by huge pages, where the kernel has them.
inline constexpr int huge_pages = MADV_HUGEPAGE;
// Calls without a POSIX form, made through the seam: copy_file_range, close_range and openat2
// (calls.cpp); each answers -ENOSYS or the like where the kernel lacks it.

}  // namespace owl::host::posix::linux_only
