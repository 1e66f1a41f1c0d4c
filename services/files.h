// Numbered files read and written by 1-based byte position on the virtual drive C: (the
// folder where the program started). Every failure ends the run with its DOS error number;
// the report's address names the caller's line.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

#include "services/text.h"

namespace owl {

// Opens the DOS name under file number 1..255, read-write, else write-only, else read-only.
// A missing file is created empty and stays on disk.
void open_binary(std::string_view name, int file_number,
                 std::source_location where = std::source_location::current());

// Exactly count bytes from the position; bytes past the end of the file read as 0.
Text read_at(int file_number, std::int32_t position, int count = 4,
             std::source_location where = std::source_location::current());

// Writes the text's bytes from the position, growing the file as needed; the empty text does
// nothing. A short write ends the run with "Disk full" (for bytes held in the read window,
// when they are written out).
void write_at(int file_number, std::int32_t position, std::string_view text,
              std::source_location where = std::source_location::current());

// Writes out what is still held for every open file, then closes them all.
void close_all(std::source_location where = std::source_location::current());

// Skip search: the first position p in [from, bound] whose byte equals value, bytes past the
// end counting as 0 and every byte written before being seen; 0 when there is none.
std::int32_t find_byte(int file_number, std::int32_t from, std::int32_t bound, unsigned char value,
                       std::source_location where = std::source_location::current());

// What the host knows of a DOS name, without creating or changing anything. A name that
// breaks the rules, or cannot be reached, is reported as not existing.
struct FileFacts {
  bool exists = false;
  bool regular = false;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};
FileFacts look_up(std::string_view name);

// Whether two looked-up files are one host file (device and inode).
bool same_file(const FileFacts& a, const FileFacts& b);

// Whether two DOS names are one name on the drive: both valid, with equal qualified forms
// ("nightvyr.exe" and "C:\NIGHTVYR.EXE" are).
bool same_name(std::string_view a, std::string_view b);

// Whether two DOS names name existing regular files with the same bytes.
bool same_bytes(std::string_view a, std::string_view b);

// What the host knows of the file open under the number (the file whose bytes are read and
// written, whatever its name is now).
FileFacts file_facts(int file_number, std::source_location where = std::source_location::current());

// Makes every byte written under the number durable on the disk before it returns.
void sync_file(int file_number, std::source_location where = std::source_location::current());

// Removes the DOS name only while it is still the given host file and still empty (a file that
// an open created by mistake); anything else under the name stays. True when it was removed.
bool remove_if_still_empty(std::string_view name, const FileFacts& file);

// For an ending signal's handler: writes out what is still held for every open file and closes
// them, with nothing but pwrite and close (no allocation, no report).
void write_out_files_from_signal() noexcept;

}  // namespace owl
