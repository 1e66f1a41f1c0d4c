#include "patcher/patch_data.h"

#include "services/console/console.h"
#include "services/drive/files.h"
#include "services/errors.h"

namespace owl {

const NightMode& night_mode(std::string_view letter) {
  for (const NightMode& mode : kNightModes) {
    if (mode.letter == letter) return mode;
  }
  fatal_error(error::illegal_function_call);
}

namespace {

// The name was checked before, but what counts is the file that the open found.
bool open_patch_data() {
  return open_holding_at_least("NITE.FIL", 2, kPatchDataMinSize);
}

}  // namespace

bool patch_data_complete() {
  return holds_at_least("NITE.FIL", kPatchDataMinSize);
}

bool read_patch_data(const NightMode& mode, PatchData& data) {
  if (!open_patch_data()) return false;
  // Each byte is read as four and the first kept, as the scan reads one.
  for (int k = 1; k <= 4; ++k) {
    data.signature[static_cast<std::size_t>(k - 1)] = first_byte(read_at(2, k, 4));
  }
  close_all();
  // Opened a second time for the records: intended, each open is checked anew, so that a file
  // changed between the two reads is refused.
  if (!open_patch_data()) return false;
  data.mode_record = read_at(2, mode.mode_record_at, 4);
  data.common_record = read_at(2, kCommonRecordAt, 4);
  close_all();
  return true;
}

}  // namespace owl
