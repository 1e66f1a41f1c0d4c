// The step that gives a career file its night block.
#pragma once

#include <string_view>

namespace owl {

// Byte position after which the night block of the named career file lies: 145197 when
// characters 7 and 8 of the name are exactly "XX" or "xx", else 139437.
int night_block_base(std::string_view career_name);

// Writes the first 4 bytes of NIGHT.fil (file 7) into the career file (file 8) five times, at
// base + 1 to base + 5, opening and closing the career file for each write. No file stays open.
void write_night_block(std::string_view career_name);

}  // namespace owl
