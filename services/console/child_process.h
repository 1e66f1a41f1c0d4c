// Stopping the running child from a signal handler; the child programs themselves are the
// host's (services/host.h).
#pragma once

#include "services/host/host.h"

namespace owl {

using host::stop_running_child;

}  // namespace owl
