// A cell of the screen as a Windows console cell. Pure: no Windows header, so the rule is
// tested on every host.
#pragma once

#include <cstdint>

#include "services/screen_cells.h"

namespace owl::host::windows {

// What a CHAR_INFO holds: one UTF-16 unit and the console's attribute word.
struct ConsoleCell {
  char16_t character = u' ';
  std::uint16_t attribute = 7;
  friend bool operator==(const ConsoleCell&, const ConsoleCell&) = default;
};

// The console cell of a model cell: the byte as its code page 437 character (byte 0 a blank),
// the attribute byte as it is but for bit 7, which the console takes as a bright background:
// cleared, so that blinking text is shown steady.
ConsoleCell console_cell(const ScreenCell& cell);

}  // namespace owl::host::windows
