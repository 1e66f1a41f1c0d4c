#include "converter/night_block.h"

#include <cstdint>

#include "services/drive/files.h"
#include "services/text.h"

namespace owl {

namespace {

constexpr std::uint64_t kTemplateSize = 4;

}  // namespace

int night_block_base(std::string_view career_name) {
  const Text variant = mid_text(career_name, 7, 2);
  if (variant == "XX" || variant == "xx") return 145197;
  return 139437;
}

bool night_template_complete() {
  return holds_at_least("NIGHT.fil", kTemplateSize);
}

bool read_night_template(Text& night_template) {
  close_all();
  // The name was checked before, but what counts is the file the open found.
  if (!open_holding_at_least("NIGHT.fil", 7, kTemplateSize)) return false;
  night_template = read_at(7, 1, 4);
  return true;
}

bool holds_night_block(std::string_view career_name, std::string_view night_template) {
  const int base = night_block_base(career_name);
  close_all();
  if (look_up(career_name).size < static_cast<std::uint64_t>(base) + 8) return false;
  open_binary(career_name, 8);
  const Text there = read_at(8, base + 1, 8);
  close_all();
  // What the five overlapping writes leave: the first byte five times, then bytes 2 to 4.
  const Text block = join_text({Text(5, night_template[0]), night_template.substr(1, 3)});
  return there == block;
}

bool backup_explains_block(std::string_view career_name, std::string_view backup_name) {
  close_all();
  return changed_only_at(career_name, backup_name, night_block_base(career_name) + 1, 8);
}

bool write_night_block(std::string_view career_name) {
  const double base = night_block_base(career_name);

  Text night_template;
  if (!read_night_template(night_template)) return false;

  // Each write is one byte further and overlaps the last, so the block ends up b1 five times,
  // then b2 b3 b4; the file is closed after each write so that each one is on disk.
  // The position and the counter are floating point: intended, 1 to 5 and the base are exact in
  // them, so the block lands on the bytes of a player's file where it always has.
  for (float i = 1; i <= 5; i += 1) {
    close_all();
    open_binary(career_name, 8);
    write_at(8, round_long(base + i), night_template);
    close_all();
  }
  // Closed is not durable: the screen that reports the change comes after the sync.
  open_binary(career_name, 8);
  sync_file(8);
  close_all();
  return true;
}

}  // namespace owl
