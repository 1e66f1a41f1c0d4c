#include "services/host/host.h"

namespace owl::host {

// A console has no signals: Ctrl+C and Ctrl+Break are its only stops from outside, and COMSPEC
// names the system's own interpreter, which the programs never start.
const Conventions& conventions() {
  static constexpr Conventions windows{
      ".exe", "console window", true, false, "stopped by Ctrl+C or Ctrl+Break", '\\',
  };
  return windows;
}

}  // namespace owl::host
