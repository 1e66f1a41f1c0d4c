/*
 * Turns numbers into hexadecimal text, rounds them, and cuts or joins byte strings, keeping no
 * state between calls. Arguments out of range end the run through fatal_error, which gets the
 * caller's source location for its report.
 */
#include "services/text.h"

#include <cmath>
#include <limits>

#include "services/break_check.h"
#include "services/errors.h"

namespace owl {

Text hex_text(std::int32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  auto bits = static_cast<std::uint32_t>(value);
  Text reversed;
  // Digits come out lowest first: 26 collects "A", then "1", and is returned as "1A". Testing
  // after the first pass gives 0 its one digit.
  do {
    reversed.push_back(kDigits[bits & 0xFu]);
    bits >>= 4;
  } while (bits != 0);
  return Text(reversed.rbegin(), reversed.rend());
}

namespace detail {
void first_byte_of_empty(const std::source_location& where) {
  fatal_error(error::illegal_function_call, where);
}
}  // namespace detail

Text mid_text(std::string_view text, int start, int count, std::source_location where) {
  if (start < 1 || count < 0) fatal_error(error::illegal_function_call, where);
  const auto from = static_cast<std::size_t>(start - 1);
  // substr would throw for a position past the end; an overlong count it cuts by itself.
  if (from >= text.size()) return Text();
  return Text(text.substr(from, static_cast<std::size_t>(count)));
}

int text_length(std::string_view text) {
  return static_cast<int>(text.size());
}

std::int32_t round_long(double value, std::source_location where) {
  // nearbyint follows the default rounding mode, round-half-to-even.
  const double rounded = std::nearbyint(value);
  // Negated range test, so that NaN, which fails both comparisons, is refused too.
  if (!(rounded >= std::numeric_limits<std::int32_t>::min() &&
        rounded <= std::numeric_limits<std::int32_t>::max())) {
    fatal_error(error::illegal_function_call, where);
  }
  return static_cast<std::int32_t>(rounded);
}

Text join_text(std::initializer_list<std::string_view> parts, std::source_location where) {
  std::size_t length = 0;
  for (auto part : parts) length += part.size();
  if (length > kMaxTextLength) fatal_error(error::illegal_function_call, where);
  Text joined;
  joined.reserve(length);
  for (auto part : parts) joined.append(part);
  return joined;
}

}  // namespace owl
