/*
 * Joins OWL_BIN_DIR and a program name, without checking that it exists.
 */
#include "tests/support/test_paths.h"

namespace owl::testing {

std::string bin_path(const std::string& program) {
  return std::string(OWL_BIN_DIR) + "/" + program;
}

}  // namespace owl::testing
