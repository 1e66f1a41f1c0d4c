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

bool read_night_template(Text& night_template, FileFacts& facts) {
  close_all();
  // The name was checked before, but what counts is the file the open found.
  if (!open_holding_at_least("NIGHT.fil", 7, kTemplateSize)) return false;
  night_template = read_at(7, 1, 4);
  facts = file_facts(7);
  close_all();
  return true;
}

Text night_block_bytes(std::string_view night_template) {
  return join_text({Text(5, night_template[0]), night_template.substr(1, 3)});
}

bool holds_night_block(std::string_view career_name, std::string_view night_template) {
  const int base = night_block_base(career_name);
  close_all();
  if (look_up(career_name).size < static_cast<std::uint64_t>(base) + 8) return false;
  open_binary(career_name, 8);
  const Text there = read_at(8, base + 1, 8);
  close_all();
  return there == night_block_bytes(night_template);
}

bool backup_explains_block(std::string_view career_name, std::string_view backup_name) {
  close_all();
  return changed_only_at(career_name, backup_name, night_block_base(career_name) + 1, 8);
}

bool write_night_block(std::string_view career_name, std::string_view night_template,
                       const FileFacts& checked) {
  close_all();
  open_binary(career_name, 8);
  // The file the checks were made on, or none: the name may lead elsewhere since.
  if (!unchanged_since(file_facts(8), checked)) {
    close_all();
    return false;
  }
  // The bytes that five overlapping one-byte-further writes of the template leave, in one
  // write: a stop or a kill leaves the block whole or not there.
  write_at(8, night_block_base(career_name) + 1, night_block_bytes(night_template));
  // Closed is not durable: the screen that reports the change comes after the sync.
  sync_file(8);
  close_all();
  return true;
}

}  // namespace owl
