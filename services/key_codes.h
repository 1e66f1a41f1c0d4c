// The PC's scan codes of the keys that have no character: the one table of their names. A key
// text of poll_key is one character, or "\0" and one of these codes.
#pragma once

#include <string>
#include <string_view>

namespace owl::key_code {

inline constexpr int shift_tab = 15;
inline constexpr int f1 = 59;  // F1 to F10 follow in order, up to 68
inline constexpr int home = 71, up = 72, page_up = 73, left = 75, right = 77, end = 79, down = 80,
                     page_down = 81, insert = 82, del = 83;
inline constexpr int shift_f1 = 84, ctrl_f1 = 94, alt_f1 = 104;  // each F1 to F10 in order
inline constexpr int ctrl_left = 115, ctrl_right = 116, ctrl_end = 117, ctrl_page_down = 118,
                     ctrl_home = 119, ctrl_page_up = 132;
inline constexpr int f11 = 133, f12 = 134;

// The scan code of function key n (1 to 12).
constexpr int function_key(int n) {
  return n <= 10 ? f1 + n - 1 : n == 11 ? f11 : f12;
}

// Whether the code is a key without Shift, Ctrl or Alt: a function key, or one of the cursor
// and editing block.
constexpr bool unmodified(int code) {
  return (code >= f1 && code <= f1 + 9) || (code >= home && code <= del) || code == f11 ||
         code == f12;
}

// The scan code of Alt with a letter (either case); 0 for no letter. The letters lie in the
// keyboard's rows: Q to P from 16, A to L from 30, Z to M from 44.
constexpr int alt_letter(char letter) {
  constexpr std::string_view rows[3] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  constexpr int first[3] = {16, 30, 44};
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  for (int r = 0; r < 3; ++r) {
    const std::size_t at = rows[r].find(letter);
    if (at != std::string_view::npos) return first[r] + static_cast<int>(at);
  }
  return 0;
}

// A key as a terminal sends it: its bytes, and the key text (one character, or "\0" and the
// scan code).
struct Sequence {
  std::string bytes;
  std::string key;
};

// The key text of an extended key.
inline std::string extended(int code) {
  return std::string(1, '\0') + static_cast<char>(code);
}

}  // namespace owl::key_code
