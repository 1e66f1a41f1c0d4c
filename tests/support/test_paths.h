// Where the built programs are.
#pragma once

#include <string>

namespace owl::testing {

// Full path of a built program ("owlpatch", "owlsave", "owlcmd").
std::string bin_path(const std::string& program);

}  // namespace owl::testing
