// The real host's parts on a POSIX system.
#include "services/host/posix/disk.h"
#include "services/host/posix/processes.h"

namespace owl::host {

Host real() {
  static posix::PosixDisk disk;
  static posix::PosixProcesses processes;
  Host parts;
  parts.disk = &disk;
  parts.processes = &processes;
  parts.terminal = &host_terminal();
  return parts;
}

}  // namespace owl::host
