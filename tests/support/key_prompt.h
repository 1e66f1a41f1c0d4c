// The fatal report's key prompt, as a user meets it: keys typed in its first moment are
// discarded, so a test types only after that moment.
#pragma once

#include <string>

#include "tests/support/pty_screen.h"

namespace owl::testing {

// Waits for "Hit any key to return to system", then past the moment in which the program
// still discards keys, then types the key; false when the prompt did not come.
bool press_key_after_prompt(PtyScreen& screen, const std::string& key);

}  // namespace owl::testing
