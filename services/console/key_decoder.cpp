#include "services/console/key_decoder.h"

#include <algorithm>
#include <array>
#include <optional>

#include "services/code_page.h"
#include "services/key_codes.h"

namespace owl {

namespace {

constexpr char kEsc = '\x1b';

std::string ext(int scan) {
  return key_code::extended(scan);
}

// How plain a key is, for two keys that a terminal sends alike: an ordinary character, then an
// unmodified extended key, then a Shift, Ctrl or Alt form.
int rank(const std::string& key) {
  if (key.size() == 1) return 0;
  return key_code::unmodified(static_cast<unsigned char>(key[1])) ? 1 : 2;
}

using namespace key_code;

std::string f_key(int n) {
  return ext(function_key(n));
}

std::vector<KeyDecoder::Sequence> built_in_sequences() {
  std::vector<KeyDecoder::Sequence> s;
  const std::string csi = "\x1b[", ss3 = "\x1bO";
  auto add = [&](std::string bytes, std::string key) {
    s.push_back({std::move(bytes), std::move(key)});
  };

  // Cursor block: CSI and SS3 forms, Ctrl with the xterm modifier parameter, rxvt's Ctrl forms.
  struct Letter {
    char final;
    int plain, ctrl;
  };
  for (Letter l :
       {Letter{'A', up, 0}, Letter{'B', down, 0}, Letter{'C', right, ctrl_right},
        Letter{'D', left, ctrl_left}, Letter{'H', home, ctrl_home}, Letter{'F', end, ctrl_end}}) {
    add(csi + l.final, ext(l.plain));
    add(ss3 + l.final, ext(l.plain));
    if (l.ctrl) add(csi + "1;5" + l.final, ext(l.ctrl));
  }
  add(ss3 + "d", ext(ctrl_left));
  add(ss3 + "c", ext(ctrl_right));

  // Editing block, CSI n ~ (VT220 and Linux console; 7 and 8 as rxvt sends Home and End).
  struct Tilde {
    int n, plain, ctrl;
  };
  for (Tilde t :
       {Tilde{1, home, ctrl_home}, Tilde{2, insert, 0}, Tilde{3, del, 0}, Tilde{4, end, ctrl_end},
        Tilde{5, page_up, ctrl_page_up}, Tilde{6, page_down, ctrl_page_down},
        Tilde{7, home, ctrl_home}, Tilde{8, end, ctrl_end}}) {
    std::string n = std::to_string(t.n);
    add(csi + n + "~", ext(t.plain));
    if (t.ctrl) {
      add(csi + n + ";5~", ext(t.ctrl));
      add(csi + n + "^", ext(t.ctrl));
    }
  }

  // Function keys. F1 to F4: SS3 P..S (xterm), CSI 11~..14~ (VT220, rxvt), CSI [A..[E for F1
  // to F5 (Linux console); F5 and up CSI n~. Modifiers as ;2 ;3 ;5 (xterm) or the older SS3 2P.
  const int tilde_numbers[12] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  struct Mod {
    const char* param;
    int first;
  };
  const Mod mods[3] = {{"2", shift_f1}, {"5", ctrl_f1}, {"3", alt_f1}};
  for (int f = 1; f <= 12; ++f) {
    std::string n = std::to_string(tilde_numbers[f - 1]);
    add(csi + n + "~", f_key(f));
    if (f <= 4) {
      char letter = static_cast<char>('P' + f - 1);
      add(ss3 + letter, f_key(f));
      for (const Mod& m : mods) {
        add(csi + "1;" + m.param + letter, ext(m.first + f - 1));
        add(ss3 + m.param + letter, ext(m.first + f - 1));
      }
    } else if (f <= 10) {
      for (const Mod& m : mods) add(csi + n + ";" + m.param + "~", ext(m.first + f - 1));
    }
    if (f <= 5) add(csi + "[" + static_cast<char>('A' + f - 1), f_key(f));
  }
  // Linux console Shift+F1..F10; its first two are F11 and F12, which stay the plainer keys.
  const int linux_shift[10] = {23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
  for (int f = 1; f <= 10; ++f)
    add(csi + std::to_string(linux_shift[f - 1]) + "~", ext(shift_f1 + f - 1));

  add(csi + "Z", ext(shift_tab));

  // Keypad in application mode gives what its keys are labelled with.
  add(ss3 + "M", "\r");
  const std::string keypad = "pqrstuvwxy";
  for (std::size_t i = 0; i < keypad.size(); ++i)
    add(ss3 + keypad[i], std::string(1, static_cast<char>('0' + i)));
  for (auto [letter, ch] : {std::pair{'j', '*'}, {'k', '+'}, {'m', '-'}, {'n', '.'}, {'o', '/'}})
    add(ss3 + letter, std::string(1, ch));
  return s;
}

// Scan code of Alt with a letter (either case), 0 for no letter.
int alt_scan(unsigned char c) {
  return alt_letter(static_cast<char>(c));
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

using Decoded = KeyDecoder::Decoded;

// The first n bytes of the buffer taken as one decoded key.
Decoded take(std::string& buffer, std::size_t n, Decoded::Kind kind, std::string text) {
  buffer.erase(0, n);
  return Decoded{kind, std::move(text)};
}

// Known multi-byte sequences: the longest that is complete at the buffer's start, and whether
// a longer one may follow.
const KeyDecoder::Sequence* longest_sequence(const std::vector<KeyDecoder::Sequence>& sequences,
                                             std::string_view b, bool& longer_possible) {
  const KeyDecoder::Sequence* match = nullptr;
  longer_possible = false;
  for (const KeyDecoder::Sequence& s : sequences) {
    if (s.bytes.size() > b.size()) {
      if (starts_with(s.bytes, b)) longer_possible = true;
    } else if (starts_with(b, s.bytes) && (!match || s.bytes.size() > match->bytes.size())) {
      match = &s;
    }
  }
  return match;
}

// Esc and what follows it that no known sequence took: the Esc key, an Alt key, or bytes
// dropped (nothing, so that the next bytes are decoded). None while more bytes are awaited.
std::optional<Decoded> escape_form(std::string& buffer, bool input_idle) {
  const std::string_view b = buffer;
  if (b.size() == 1) {
    if (!input_idle) return Decoded{};
    return take(buffer, 1, Decoded::Kind::key, "\x1b");
  }
  const char second = b[1];
  if (second == '[' || second == 'O') {
    if (second == 'O' && b.size() == 2) {  // idle here, or a longer form would be awaited
      return take(buffer, 2, Decoded::Kind::key, ext(alt_scan('O')));
    }
    // An unknown control sequence goes whole: parameters, intermediates, one final byte.
    std::size_t i = 2;
    if (second == '[' && b.size() > 2 && b[2] == '[') {
      i = 3;  // the Linux console's ESC [ [ x
    } else {
      while (i < b.size() && static_cast<unsigned char>(b[i]) >= 0x20 &&
             static_cast<unsigned char>(b[i]) <= 0x3F)
        ++i;
    }
    if (i >= b.size()) {
      if (!input_idle) return Decoded{};
      buffer.clear();
      return std::nullopt;
    }
    const auto final = static_cast<unsigned char>(b[i]);
    buffer.erase(0, final >= 0x40 && final <= 0x7E ? i + 1 : i);
    return std::nullopt;
  }
  if (second == kEsc) return take(buffer, 1, Decoded::Kind::key, "\x1b");
  if (int scan = alt_scan(static_cast<unsigned char>(second)))
    return take(buffer, 2, Decoded::Kind::key, ext(scan));
  // Alt with a key that has no text here: dropped, with its key when that is one byte.
  buffer.erase(0, static_cast<unsigned char>(second) < 0x80 ? 2 : 1);
  return std::nullopt;
}

// An ASCII byte other than Esc: its key, or nothing for Ctrl+@, which is dropped.
std::optional<Decoded> ascii_key(std::string& buffer) {
  const auto first = static_cast<unsigned char>(buffer[0]);
  if (first == 0) {  // Ctrl+@ has no text here
    buffer.erase(0, 1);
    return std::nullopt;
  }
  char key = static_cast<char>(first);
  if (first == 0x7F) key = '\b';  // what terminals send for Backspace
  return take(buffer, 1, Decoded::Kind::key, std::string(1, key));
}

// UTF-8: the character's code page 437 byte, or refused. None while more bytes are awaited.
Decoded utf8_character(std::string& buffer, bool input_idle) {
  const std::string_view b = buffer;
  const auto first = static_cast<unsigned char>(b[0]);
  std::size_t need = first >= 0xC2 && first <= 0xDF   ? 2
                     : first >= 0xE0 && first <= 0xEF ? 3
                     : first >= 0xF0 && first <= 0xF4 ? 4
                                                      : 0;
  if (need == 0) return take(buffer, 1, Decoded::Kind::refused, std::string(b.substr(0, 1)));
  std::size_t have = 1;
  while (have < need && have < b.size() && (static_cast<unsigned char>(b[have]) & 0xC0) == 0x80)
    ++have;
  if (have < need) {
    if (have == b.size() && !input_idle) return {};
    return take(buffer, have, Decoded::Kind::refused, std::string(b.substr(0, have)));
  }
  char32_t cp = first & (0xFF >> (need + 1));
  for (std::size_t i = 1; i < need; ++i) cp = (cp << 6) | (static_cast<unsigned char>(b[i]) & 0x3F);
  const char32_t min_for_length[5] = {0, 0, 0x80, 0x800, 0x10000};
  unsigned char byte = 0;
  if (cp >= min_for_length[need] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF))
    byte = cp437_from_unicode(cp);
  if (byte == 0) return take(buffer, need, Decoded::Kind::refused, std::string(b.substr(0, need)));
  return take(buffer, need, Decoded::Kind::key, std::string(1, static_cast<char>(byte)));
}

}  // namespace

KeyDecoder::KeyDecoder(std::vector<Sequence> terminal_sequences) {
  std::vector<Sequence> all = std::move(terminal_sequences);
  for (Sequence& s : built_in_sequences()) all.push_back(std::move(s));
  // One key per byte string: the plainest; among equals the one that came first (terminfo).
  for (Sequence& s : all) {
    if (s.bytes.size() < 2 || s.key.empty()) continue;  // a single byte is always its own key
    auto same = std::find_if(sequences_.begin(), sequences_.end(),
                             [&](const Sequence& e) { return e.bytes == s.bytes; });
    if (same == sequences_.end()) {
      sequences_.push_back(std::move(s));
    } else if (rank(s.key) < rank(same->key)) {
      same->key = std::move(s.key);
    }
  }
}

void KeyDecoder::feed(std::string_view bytes) {
  buffer_.append(bytes);
}

bool KeyDecoder::pending() const {
  return !buffer_.empty();
}

KeyDecoder::Decoded KeyDecoder::next(bool input_idle) {
  while (!buffer_.empty()) {
    bool longer_possible = false;
    const Sequence* match = longest_sequence(sequences_, buffer_, longer_possible);
    if (longer_possible && !input_idle) return {};
    if (match) return take(buffer_, match->bytes.size(), Decoded::Kind::key, match->key);

    const auto first = static_cast<unsigned char>(buffer_[0]);
    if (first >= 0x80) return utf8_character(buffer_, input_idle);
    const std::optional<Decoded> decoded = first == static_cast<unsigned char>(kEsc)
                                               ? escape_form(buffer_, input_idle)
                                               : ascii_key(buffer_);
    // Bytes dropped: decode what follows them.
    if (decoded) return *decoded;
  }
  return {};
}

}  // namespace owl
