// How owlpatch describes itself to the services, for the program and for the tests that run
// the services as it does.
#pragma once

#include "services/console/console.h"

namespace owl {

// The fatal report's module and line text, and Ctrl+C at every step.
inline constexpr ProgramInfo kOwlpatch{"owlpatch", "OWLPATCH", true, BreakScope::every_step};

}  // namespace owl
