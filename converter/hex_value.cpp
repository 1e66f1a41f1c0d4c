#include "converter/hex_value.h"

#include "services/text.h"

namespace owl {

int hex_value(std::string_view text, int result) {
  // Every comparison is made, also after a match: the lookup takes the same steps for any text.
  for (int value = 0; value <= 255; ++value) {
    if (text == hex_text(value)) result = value;
  }
  return result;
}

}  // namespace owl
