#include "services/host/windows/key_event.h"

#include <array>

#include "services/key_codes.h"

namespace owl::host::windows {
namespace {

// Virtual keys (the values of the Windows headers).
constexpr std::uint16_t kVkTab = 0x09, kVkEsc = 0x1B, kVkPgUp = 0x21, kVkPgDn = 0x22, kVkEnd = 0x23,
                        kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27,
                        kVkDown = 0x28, kVkIns = 0x2D, kVkDel = 0x2E, kVkF1 = 0x70, kVkF10 = 0x79,
                        kVkF11 = 0x7A, kVkF12 = 0x7B;

namespace kc = key_code;

struct CursorKey {
  std::uint16_t virtual_key;
  int plain;
  int ctrl;  // 0: the table has no Ctrl form
};
constexpr std::array<CursorKey, 10> kCursorKeys = {{{kVkHome, kc::home, kc::ctrl_home},
                                                    {kVkUp, kc::up, 0},
                                                    {kVkPgUp, kc::page_up, kc::ctrl_page_up},
                                                    {kVkLeft, kc::left, kc::ctrl_left},
                                                    {kVkRight, kc::right, kc::ctrl_right},
                                                    {kVkEnd, kc::end, kc::ctrl_end},
                                                    {kVkDown, kc::down, 0},
                                                    {kVkPgDn, kc::page_down, kc::ctrl_page_down},
                                                    {kVkIns, kc::insert, 0},
                                                    {kVkDel, kc::del, 0}}};

KeyText extended(int scan_code) {
  return {KeyText::Kind::key, kc::extended(scan_code), 0};
}

KeyText none() {
  return {};
}

constexpr std::uint16_t kVkAlt = 0x12;

// A character as typed: ASCII as its byte, beyond it for the code page rule.
KeyText typed(char16_t c) {
  if (c == 0) return none();
  if (c == 3) return none();  // Ctrl+C is the break, delivered by the control handler
  if (c == 0x7F)
    return {KeyText::Kind::key, "\b", 0};  // Ctrl+Backspace: Backspace, as on a terminal
  if (c < 0x80) return {KeyText::Kind::key, std::string(1, static_cast<char>(c)), 0};
  return {KeyText::Kind::character, {}, c};
}

}  // namespace

KeyText key_text(const KeyEvent& event) {
  if (!event.down) return event.virtual_key == kVkAlt ? typed(event.character) : none();
  const bool alt = (event.control_state & (control::left_alt | control::right_alt)) != 0;
  const bool ctrl = (event.control_state & (control::left_ctrl | control::right_ctrl)) != 0;
  const bool shift = (event.control_state & control::shift) != 0;
  const std::uint16_t vk = event.virtual_key;

  if (vk >= kVkF1 && vk <= kVkF10) {
    const int n = vk - kVkF1;
    return extended((alt ? kc::alt_f1 : ctrl ? kc::ctrl_f1 : shift ? kc::shift_f1 : kc::f1) + n);
  }
  if (vk == kVkF11 || vk == kVkF12) {
    if (alt || ctrl || shift) return none();  // the table lists no modified F11 or F12
    return extended(vk == kVkF11 ? kc::f11 : kc::f12);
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
  if (vk == kVkTab && shift && !ctrl && !alt) return extended(kc::shift_tab);

  // Alt without Ctrl (Ctrl+Alt is AltGr, which types characters).
  if (alt && !ctrl) {
    return vk >= 'A' && vk <= 'Z' ? extended(kc::alt_letter(static_cast<char>(vk))) : none();
  }

  if (vk == kVkEsc) return {KeyText::Kind::key, "\x1b", 0};  // wine reports Esc with no character
  return typed(event.character);
}

std::uint32_t raw_input_mode() {
  return input_mode::processed | input_mode::window | input_mode::extended_flags;
}

std::uint32_t restored_input_mode(std::uint32_t saved) {
  return saved | input_mode::extended_flags;
}

}  // namespace owl::host::windows
