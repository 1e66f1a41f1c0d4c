#include "converter/night_block.h"

#include "services/files.h"
#include "services/text.h"

namespace owl {

int night_block_base(std::string_view career_name) {
  const Text variant = mid_text(career_name, 7, 2);
  if (variant == "XX" || variant == "xx") return 145197;
  return 139437;
}

void write_night_block(std::string_view career_name) {
  const double base = night_block_base(career_name);

  close_all();
  open_binary("NIGHT.fil", 7);
  const Text night_template = read_at(7, 1, 4);

  // Each write is one byte further and overlaps the last, so the block ends up b1 five times,
  // then b2 b3 b4; the file is closed after each write so that each one is on disk.
  for (float i = 1; i <= 5; i += 1) {
    close_all();
    open_binary(career_name, 8);
    write_at(8, round_long(base + i), night_template);
    close_all();
  }
}

}  // namespace owl
