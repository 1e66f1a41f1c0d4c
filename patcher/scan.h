// The signature scan of the working copy: every place where the four signature bytes stand
// at a start position 1..1,500,000 is overwritten at once with a 4-byte record.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace owl {

inline constexpr std::int32_t kScanBound = 1'500'000;  // last position a match may start at
inline constexpr int kSpecialMatch = 10;               // the match that gets the mode record

// Two counts that always agree, both kept: intended, one picks the record and one judges the
// outcome, so that each rule reads on its own.
struct ScanCounts {
  int match_count = 0;  // raised before each write; picks the record
  int patch_count = 0;  // raised after each write; judges the outcome
};

// Scans the open file at every position 1..1,500,000 in order. Where the bytes at p..p+3 (as
// they stand then, zero past the end) equal the signature, the match count goes up, the
// record is written at p (the mode record at the 10th match, else the common record) and the
// patch count goes up; the scan goes on at p+1, so matches may overlap and a record may take
// part in a later match. A break stops the scan before any candidate position.
void scan_and_patch(int file_number, const std::array<int, 4>& signature,
                    std::string_view mode_record, std::string_view common_record,
                    ScanCounts& counts);

// The number of positions 1..1,500,000 where the four bytes at p..p+3 (zero past the end)
// equal the record, places that overlap counted each; the file is only read. A break stops
// the count before any candidate position, as it stops the scan.
int count_record_places(int file_number, std::string_view record);

}  // namespace owl
