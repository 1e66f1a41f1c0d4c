// How owlsave describes itself to the services, for the program and for the tests that run
// the services as it does.
#pragma once

#include "services/console/console.h"

namespace owl {

// Ctrl+C stops this program only while it waits for the typed name: intended, once the name is
// taken a break never stops a run between the career file's backup and its night block.
inline constexpr ProgramInfo kOwlsave{"owlsave", "OWLSAVE ", false, BreakScope::typed_line};

}  // namespace owl
