#include "patcher/scan.h"

#include "services/drive/files.h"
#include "services/text.h"

namespace owl {

void scan_and_patch(int file_number, const std::array<int, 4>& signature,
                    std::string_view mode_record, std::string_view common_record,
                    ScanCounts& counts) {
  const auto s1 = static_cast<unsigned char>(signature[0]);
  std::int32_t p = 1;
  // Every candidate position is a step that a break stops before: find_byte and read_at
  // check for it on entry.
  while (p <= kScanBound) {
    // Positions whose first byte differs from s1 fail the first comparison: skip them.
    p = find_byte(file_number, p, kScanBound, s1);
    if (p == 0) break;
    // Each byte is read as four and the first compared (0 past the end): intended, as every
    // byte here is read, so that the counts on the result screen stay those players know.
    if (first_byte(read_at(file_number, p + 1, 4)) == signature[1] &&
        first_byte(read_at(file_number, p + 2, 4)) == signature[2] &&
        first_byte(read_at(file_number, p + 3, 4)) == signature[3]) {
      ++counts.match_count;
      write_at(file_number, p, counts.match_count == kSpecialMatch ? mode_record : common_record);
      ++counts.patch_count;
    }
    ++p;
  }
}

int count_record_places(int file_number, std::string_view record) {
  if (record.empty()) return 0;
  const auto r1 = static_cast<unsigned char>(record.front());
  int places = 0;
  std::int32_t p = 1;
  // As in the scan, find_byte and read_at check for a break on entry.
  while (p <= kScanBound) {
    p = find_byte(file_number, p, kScanBound, r1);
    if (p == 0) break;
    if (read_at(file_number, p, static_cast<int>(record.size())) == record) ++places;
    ++p;
  }
  return places;
}

}  // namespace owl
