// Texts and the few conversions the programs use. A text is a byte string of 0 to 32,767
// bytes, one character per byte; equality is byte for byte (case matters). A failure's report
// names the caller's line.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>

namespace owl {

using Text = std::string;

inline constexpr std::size_t kMaxTextLength = 32767;

// Hexadecimal digits of the value taken as unsigned 32 bits, upper case, no leading zeros
// ("0" for 0, "FF" for 255, eight F for -1).
Text hex_text(std::int32_t value);

namespace detail {
[[noreturn]] void first_byte_of_empty(const std::source_location& where);
}

// The first byte of the text as 0..255. The empty text ends the run with error 5.
// Inline: a scan takes the first byte of three reads at every position.
inline int first_byte(std::string_view text,
                      std::source_location where = std::source_location::current()) {
  if (text.empty()) [[unlikely]]
    detail::first_byte_of_empty(where);
  return static_cast<unsigned char>(text.front());
}

// Up to count bytes from the 1-based start. Start below 1 or count below 0: error 5.
// A start past the end gives the empty text.
Text mid_text(std::string_view text, int start, int count,
              std::source_location where = std::source_location::current());

// Number of bytes in the text.
int text_length(std::string_view text);

// Nearest 32-bit integer; exact halves go to the even neighbour (2.5 -> 2, 3.5 -> 4).
std::int32_t round_long(double value, std::source_location where = std::source_location::current());

// The parts one after the other; a result longer than 32,767 bytes ends the run with error 5.
Text join_text(std::initializer_list<std::string_view> parts,
               std::source_location where = std::source_location::current());

}  // namespace owl
