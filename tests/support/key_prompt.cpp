#include "tests/support/key_prompt.h"

#include <chrono>

#include "services/console/console.h"

namespace owl::testing {

bool press_key_after_prompt(PtyScreen& screen, const std::string& key) {
  if (!screen.wait_for_text("Hit any key to return to system")) return false;
  // Some room past the program's wait, for a busy machine.
  screen.settle(std::chrono::milliseconds(key_prompt_wait_ms + 150));
  screen.type(key);
  return true;
}

}  // namespace owl::testing
