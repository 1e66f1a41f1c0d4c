#include "services/host/windows/key_event.h"

#include <array>
#include <string_view>

namespace owl::windows {
namespace {

// Virtual keys (the values of the Windows headers).
constexpr std::uint16_t kVkTab = 0x09, kVkEsc = 0x1B, kVkPgUp = 0x21, kVkPgDn = 0x22, kVkEnd = 0x23,
                        kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27,
                        kVkDown = 0x28, kVkIns = 0x2D, kVkDel = 0x2E, kVkF1 = 0x70, kVkF10 = 0x79,
                        kVkF11 = 0x7A, kVkF12 = 0x7B;

// PC scan codes of the extended keys.
constexpr int kF1 = 59, kShiftF1 = 84, kCtrlF1 = 94, kAltF1 = 104, kF11 = 133, kF12 = 134,
              kShiftTab = 15;

struct CursorKey {
  std::uint16_t virtual_key;
  int plain;
  int ctrl;  // 0: the table has no Ctrl form
};
constexpr std::array<CursorKey, 10> kCursorKeys = {{{kVkHome, 71, 119},
                                                    {kVkUp, 72, 0},
                                                    {kVkPgUp, 73, 132},
                                                    {kVkLeft, 75, 115},
                                                    {kVkRight, 77, 116},
                                                    {kVkEnd, 79, 117},
                                                    {kVkDown, 80, 0},
                                                    {kVkPgDn, 81, 118},
                                                    {kVkIns, 82, 0},
                                                    {kVkDel, 83, 0}}};

// The letters by PC scan code rows: Q..P from 16, A..L from 30, Z..M from 44.
int letter_scan_code(char letter) {
  for (auto [row, first] : {std::pair<std::string_view, int>{"QWERTYUIOP", 16},
                            std::pair<std::string_view, int>{"ASDFGHJKL", 30},
                            std::pair<std::string_view, int>{"ZXCVBNM", 44}}) {
    const std::size_t at = row.find(letter);
    if (at != std::string_view::npos) return first + static_cast<int>(at);
  }
  return 0;
}

KeyText extended(int scan_code) {
  return {KeyText::Kind::key, std::string{'\0', static_cast<char>(scan_code)}, 0};
}

KeyText none() {
  return {};
}

}  // namespace

KeyText key_text(const KeyEvent& event) {
  if (!event.down) return none();
  const bool alt = (event.control_state & (control::left_alt | control::right_alt)) != 0;
  const bool ctrl = (event.control_state & (control::left_ctrl | control::right_ctrl)) != 0;
  const bool shift = (event.control_state & control::shift) != 0;
  const std::uint16_t vk = event.virtual_key;

  if (vk >= kVkF1 && vk <= kVkF10) {
    const int n = vk - kVkF1;
    return extended((alt ? kAltF1 : ctrl ? kCtrlF1 : shift ? kShiftF1 : kF1) + n);
  }
  if (vk == kVkF11 || vk == kVkF12) {
    if (alt || ctrl || shift) return none();  // the table lists no modified F11 or F12
    return extended(vk == kVkF11 ? kF11 : kF12);
  }
  // The cursor block also covers the keypad with Num Lock off; with it on, those keys carry
  // their digit as a character and arrive below.
  if (event.character == 0) {
    for (const CursorKey& key : kCursorKeys) {
      if (key.virtual_key != vk) continue;
      if (alt || shift) return none();
      if (ctrl) return key.ctrl != 0 ? extended(key.ctrl) : none();
      return extended(key.plain);
    }
  }
  if (vk == kVkTab && shift && !ctrl && !alt) return extended(kShiftTab);

  // Alt without Ctrl (Ctrl+Alt is AltGr, which types characters).
  if (alt && !ctrl) {
    const char letter = vk >= 'A' && vk <= 'Z' ? static_cast<char>(vk) : '\0';
    return letter != '\0' ? extended(letter_scan_code(letter)) : none();
  }

  const char16_t c = event.character;
  if (vk == kVkEsc) return {KeyText::Kind::key, "\x1b", 0};  // wine reports Esc with no character
  if (c == 0) return none();
  if (c == 3) return none();  // Ctrl+C is the break, delivered by the control handler
  if (c == 0x7F)
    return {KeyText::Kind::key, "\b", 0};  // Ctrl+Backspace: Backspace, as on a terminal
  if (c < 0x80) return {KeyText::Kind::key, std::string(1, static_cast<char>(c)), 0};
  return {KeyText::Kind::character, {}, c};
}

}  // namespace owl::windows
