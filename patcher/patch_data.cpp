#include "patcher/patch_data.h"

#include "services/console.h"
#include "services/errors.h"

namespace owl {

const NightMode& night_mode(std::string_view letter) {
  for (const NightMode& mode : kNightModes) {
    if (mode.letter == letter) return mode;
  }
  fatal_error(error::illegal_function_call);
}

}  // namespace owl
