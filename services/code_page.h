// Code page 437, the PC's character set, and the UTF-8 that the host shows and names files in.
#pragma once

#include <string>
#include <string_view>

namespace owl {

// Code page 437 byte of a Unicode code point (0 when it has none); and back, for bytes 0..255:
// bytes 1..31 and 127 give their code page glyphs, byte 0 a blank.
unsigned char cp437_from_unicode(char32_t code_point);
char32_t unicode_from_cp437(unsigned char byte);

// Appends the UTF-8 form of a code point of the Basic Multilingual Plane.
void append_utf8(std::string& out, char32_t code_point);

// The code page 437 bytes of a host's UTF-8 text, to be printed: each character that the code
// page shows as a byte of 32..126 or 128..255 is that byte; any other character, and each byte
// that is not part of a valid UTF-8 character, is "?".
std::string cp437_from_utf8(std::string_view utf8);

// An ASCII letter in upper case; any other byte as it is.
constexpr char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether two texts (code page 437 or UTF-8) are equal but for the case of ASCII letters: the
// rule names on the drive are matched by, on the host's names too.
bool same_letters(std::string_view a, std::string_view b);

}  // namespace owl
