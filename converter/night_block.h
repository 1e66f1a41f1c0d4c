// The step that gives a career file its night block.
#pragma once

#include <string_view>

#include "services/text.h"

namespace owl {

// Byte position after which the night block of the named career file lies: 145197 when
// characters 7 and 8 of the name are exactly "XX" or "xx", else 139437.
int night_block_base(std::string_view career_name);

// Whether NIGHT.fil, looked up by name without creating it, is a regular file with all 4 bytes
// of the block.
bool night_template_complete();

// Reads the first 4 bytes of NIGHT.fil (file 7), checked on the open file itself. When that
// file is not a regular file of at least 4 bytes, nothing stays open, an empty file that the
// open created is removed again, and false is returned. File 7 stays open on success.
bool read_night_template(Text& night_template);

// Whether the career file already holds the block that the template gives: its 8 bytes at
// base + 1 to base + 8. A file shorter than base + 8 never does. No file stays open.
bool holds_night_block(std::string_view career_name, std::string_view night_template);

// Whether the backup explains the career file as converted: the career file is the backup
// with only its 8 bytes at base + 1 to base + 8 changed (see changed_only_at). A backup that
// cannot be read explains nothing. No file stays open.
bool backup_explains_block(std::string_view career_name, std::string_view backup_name);

// Writes the first 4 bytes of NIGHT.fil (file 7) into the career file (file 8) five times, at
// base + 1 to base + 5, opening and closing the career file for each write, and makes the
// career file durable. False, with nothing written, when the template read from the open file
// is not whole (see read_night_template). No file stays open.
bool write_night_block(std::string_view career_name);

}  // namespace owl
