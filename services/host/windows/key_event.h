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

// The key text of one key event, by the key table of the terminal hosts. A release is no key,
// except the release of Alt that carries a character: the console delivers a pasted character
// and one typed as Alt and keypad digits that way, and it is a typed character.
KeyText key_text(const KeyEvent& event);

// The console's input mode bits (the values of the Windows headers).
namespace input_mode {
inline constexpr std::uint32_t processed = 0x0001;
inline constexpr std::uint32_t line = 0x0002;
inline constexpr std::uint32_t echo = 0x0004;
inline constexpr std::uint32_t window = 0x0008;
inline constexpr std::uint32_t mouse = 0x0010;
inline constexpr std::uint32_t insert = 0x0020;
inline constexpr std::uint32_t quick_edit = 0x0040;
inline constexpr std::uint32_t extended_flags = 0x0080;
}  // namespace input_mode

// The input mode of a run on the console: key events one at a time, no echo, no line
// editing; Ctrl+C for the control handler; size changes of the buffer reported (the next draw
// redraws every cell); Quick Edit off, so that a click starts no selection that would stop
// the run at its next write (the extended flags bit makes the console take Quick Edit and
// insert mode from the value: both off).
std::uint32_t raw_input_mode();

// The mode that puts back the one found at the start: with the extended flags bit, so that
// Quick Edit and insert mode come back as they were.
std::uint32_t restored_input_mode(std::uint32_t saved);

}  // namespace owl::host::windows
