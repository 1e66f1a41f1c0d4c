// The POSIX host's one mapping from errno to the host seam's faults.
#pragma once

#include "services/host/host.h"

namespace owl::host::posix {

// The fault that an errno value (positive or negated) stands for; 0 is Fault::none.
Fault fault_of(int error);

}  // namespace owl::host::posix
