// The patcher's signature scan as a plain model on bytes in memory, for the scan's tests, its
// fuzz target and owldemo: every position 1..1,500,000 in order, each compared as it stands
// then (zero past the end), the record written over each match at once. Standard library
// only: owldemo is built without any test library.
#pragma once

#include <cstddef>
#include <cstring>
#include <limits>

namespace owl::reference {

inline constexpr std::size_t kScanBound = 1'500'000;  // last position a match may start at
inline constexpr int kSpecialMatch = 10;              // the match that gets the mode record

// Scans the bytes (a vector of bytes or a string: one block of memory) with a signature and two
// records of four byte values each, writing the records in place, and returns the number of
// matches. It stops once the matches pass match_limit (then the result is match_limit + 1), and
// after position last (a scan stopped there by a break).
template <class Bytes, class Signature, class Record>
int scan(Bytes& file, const Signature& signature, const Record& mode_record,
         const Record& common_record, int match_limit = std::numeric_limits<int>::max(),
         std::size_t last = kScanBound) {
  const auto value = [](auto b) { return static_cast<unsigned char>(b); };
  const auto at = [&](std::size_t p) -> unsigned char {
    return p <= file.size() ? value(file[p - 1]) : 0;
  };
  const unsigned char first = value(signature[0]);
  int matches = 0;
  for (std::size_t p = 1; p <= last; ++p) {
    // Only a position holding the first signature byte can match: go to the next one.
    if (p <= file.size()) {
      const auto* from = reinterpret_cast<const unsigned char*>(file.data());
      const void* hit = std::memchr(from + (p - 1), first, file.size() - (p - 1));
      p = hit ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - from) + 1
              : file.size() + 1;
      if (p > last) break;
    }
    if (p > file.size() && first != 0) break;  // past the end every byte is 0
    bool match = true;
    for (std::size_t i = 0; i < 4 && match; ++i) match = at(p + i) == value(signature[i]);
    if (!match) continue;
    if (++matches > match_limit) break;
    const Record& record = matches == kSpecialMatch ? mode_record : common_record;
    if (file.size() < p + 3) file.resize(p + 3);
    for (std::size_t i = 0; i < 4; ++i) {
      file[p - 1 + i] = static_cast<typename Bytes::value_type>(value(record[i]));
    }
  }
  return matches;
}

// The number of positions 1..last at which the four bytes (zero past the end) stand as the
// record, places that overlap counted each: the patcher's count of a record, as a plain loop.
template <class Bytes, class Record>
int places(const Bytes& file, const Record& record, std::size_t last = kScanBound) {
  const auto value = [](auto b) { return static_cast<unsigned char>(b); };
  const auto at = [&](std::size_t p) -> unsigned char {
    return p <= file.size() ? value(file[p - 1]) : 0;
  };
  int count = 0;
  for (std::size_t p = 1; p <= last; ++p) {
    bool same = true;
    for (std::size_t i = 0; i < 4 && same; ++i) same = at(p + i) == value(record[i]);
    if (same) ++count;
  }
  return count;
}

}  // namespace owl::reference
