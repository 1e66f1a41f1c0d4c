/*
 * Folds the host's many errno values into the seam's fewer faults with one stateless switch, so
 * the exact errno is lost to the caller.
 */
#include "services/host/posix/faults.h"

#include <cerrno>

namespace owl::host::posix {

Fault fault_of(int error) {
  switch (error < 0 ? -error : error) {
    case 0:
      return Fault::none;
    case ENOENT:
      return Fault::missing;
    case ENOTDIR:
      return Fault::not_folder;
    case EEXIST:
      return Fault::exists;
    case ENOSPC:
    case EDQUOT:
      return Fault::no_space;
    case EFBIG:
      return Fault::too_large;
    case EIO:
      return Fault::io;
    case EROFS:
      return Fault::read_only_fs;
    case ETXTBSY:
    case EBUSY:
      return Fault::busy;
    // A loop of links wholly inside the start folder also gives ELOOP, so it too is reported as an
    // escape.
    case EXDEV:
    case ELOOP:
      return Fault::escapes;
    case ENOMEM:
      return Fault::no_memory;
    case EMFILE:
    case ENFILE:
      return Fault::no_handles;
    case ENOSYS:
    case EOPNOTSUPP:
      return Fault::unsupported;
    // EINTR and EAGAIN would land here as well, so a caller that can retry must do so before
    // mapping.
    default:  // EACCES, EPERM, EISDIR, ENAMETOOLONG, ...: the host will not
      return Fault::refused;
  }
}

}  // namespace owl::host::posix
