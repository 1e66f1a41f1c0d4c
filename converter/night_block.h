// The step that gives a career file its night block.
#pragma once

#include <string_view>

#include "services/drive/files.h"
#include "services/text.h"

namespace owl {

// Byte position after which the night block of the named career file lies: 145197 when
// characters 7 and 8 of the name are exactly "XX" or "xx", else 139437.
int night_block_base(std::string_view career_name);

// Whether NIGHT.fil, looked up by name without creating it, is a regular file with all 4 bytes
// of the block.
bool night_template_complete();

// Reads the first 4 bytes of NIGHT.fil, checked on the open file itself, with the facts of
// that open file. When it is not a regular file of at least 4 bytes, an empty file that the
// open created is removed again, and false is returned. No file stays open.
bool read_night_template(Text& night_template, FileFacts& facts);

// The 8 bytes of the block the template gives: its first byte five times, then bytes 2 to 4.
Text night_block_bytes(std::string_view night_template);

// Whether the career file already holds the block that the template gives: its 8 bytes at
// base + 1 to base + 8. A file shorter than base + 8 never does. No file stays open.
bool holds_night_block(std::string_view career_name, std::string_view night_template);

// Whether the backup explains the career file as converted: the career file is the backup
// with only its 8 bytes at base + 1 to base + 8 changed (see changed_only_at). A backup that
// cannot be read explains nothing. No file stays open.
bool backup_explains_block(std::string_view career_name, std::string_view backup_name);

// Writes the block of the template into the career file (file 8) at base + 1 in one write and
// makes it durable, once the open file is the one checked, unchanged since (checked). False,
// with nothing written, when it is not. No file stays open.
bool write_night_block(std::string_view career_name, std::string_view night_template,
                       const FileFacts& checked);

}  // namespace owl
