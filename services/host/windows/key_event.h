// The Windows console's key events as poll_key's key texts. Pure: no Windows header, so the
// table is tested on every host.
#pragma once

#include <cstdint>
#include <string>

namespace owl::host::windows {

// One KEY_EVENT_RECORD as the console delivers it (the repeat count is the caller's).
struct KeyEvent {
  bool down = true;
  std::uint16_t virtual_key = 0;
  std::uint16_t scan_code = 0;
  char16_t character = 0;  // UTF-16 unit; 0 for a key without one
  std::uint32_t control_state = 0;
};

// The console's control-key state bits (the values of the Windows headers).
namespace control {
inline constexpr std::uint32_t right_alt = 0x0001;
inline constexpr std::uint32_t left_alt = 0x0002;
inline constexpr std::uint32_t right_ctrl = 0x0004;
inline constexpr std::uint32_t left_ctrl = 0x0008;
inline constexpr std::uint32_t shift = 0x0010;
inline constexpr std::uint32_t num_lock = 0x0020;
inline constexpr std::uint32_t scroll_lock = 0x0040;
inline constexpr std::uint32_t caps_lock = 0x0080;
inline constexpr std::uint32_t enhanced = 0x0100;
}  // namespace control

struct KeyText {
  // none: no key for poll_key (a release, a lone modifier, Ctrl+C which is the control
  // handler's, a key the table does not list); key: text holds the key text ("\0" and the
  // scan code, or one ASCII byte); character: a typed character beyond ASCII, in code_point,
  // for the code page 437 rule that the terminal keyboard applies too.
  enum class Kind { none, key, character } kind = Kind::none;
  std::string text;
  char32_t code_point = 0;

  friend bool operator==(const KeyText&, const KeyText&) = default;
};

// The key text of one key event, by the key table of the terminal hosts.
KeyText key_text(const KeyEvent& event);

}  // namespace owl::host::windows
