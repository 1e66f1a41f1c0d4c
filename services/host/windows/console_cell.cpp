#include "services/host/windows/console_cell.h"

#include "services/code_page.h"

namespace owl::host::windows {

ConsoleCell console_cell(const ScreenCell& cell) {
  constexpr unsigned char kBlink = 0x80;
  ConsoleCell out;
  // Code page 437 lies in the basic plane: one UTF-16 unit each.
  out.character = static_cast<char16_t>(unicode_from_cp437(cell.byte));
  out.attribute = static_cast<std::uint16_t>(cell.attribute & ~kBlink);
  return out;
}

}  // namespace owl::host::windows
