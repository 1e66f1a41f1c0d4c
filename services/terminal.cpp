// The terminal in use: the host's, or a fake that a test installed.
#include "services/host.h"

namespace owl::host {

Terminal& terminal() {
  return *current().terminal;
}

}  // namespace owl::host
