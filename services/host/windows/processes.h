// The Windows host's child programs, in the terms of the host seam's Processes. Windows only.
#pragma once

#include <memory>

#include "services/host/host.h"

namespace owl::host::windows {

// Starts children with CreateProcessW: the interpreter's command line ("/C" and the command
// text unsplit, quoted so that the child reads exactly that text), its output and error in one
// pipe, its input ours or NUL, and no handle of ours inherited but those (a handle list);
// created suspended and resumed once it is in a job that ends it with this process. The
// running child is the one stop_running_child ends.
std::unique_ptr<host::Processes> make_processes();

}  // namespace owl::host::windows
