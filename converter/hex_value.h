// The converter's reading of a first byte text back into its value.
#pragma once

#include <string_view>

namespace owl {

// Compares the text, in order, with every hexadecimal form "0" to "FF" (upper case, no leading
// zeros), all 256 of them; the value of the one it equals, else the given result unchanged.
int hex_value(std::string_view text, int result);

}  // namespace owl
