/*
 * Hands callers one shared compile-time constant with this host's wording and flags.
 */
#include "services/host/host.h"

namespace owl::host {

const Conventions& conventions() {
  static constexpr Conventions posix{
      "", "terminal", false, true, "stopped by Ctrl+C; 128+N stopped by signal N",
  };
  return posix;
}

}  // namespace owl::host
