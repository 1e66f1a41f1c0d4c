// Numbered files read and written by 1-based byte position on the virtual drive C: (the
// folder where the program started). Every failure ends the run with its DOS error number;
// the report's address names the caller's line.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <source_location>
#include <string_view>

#include "services/break_check.h"
#include "services/text.h"

namespace owl {

namespace detail {
// A span of bytes [from, to) of the read cache, by their offsets in it.
struct Piece {
  std::size_t from = 0;
  std::size_t to = 0;
};

// The pieces of the read cache that are remembered apart before the closest two are merged: a
// patch's 16 records each stay one write.
inline constexpr std::size_t kPieces = 32;

// The part of an open file's read cache that the inline fast paths below use; files.cpp keeps
// it true on every open, load, write and close.
struct ReadCache {
  unsigned char* bytes = nullptr;  // the cache's first byte
  std::int64_t start = 0;          // the file offset of bytes[0]
  std::size_t length = 0;          // bytes held, none past the file's end; 0 before a load
  // The cache's bytes [dirty_from, dirty_to) hold every byte newer than the file's; empty when
  // equal. Changed before the pieces: a stop at any instant writes out this whole span.
  std::size_t dirty_from = 0;
  std::size_t dirty_to = 0;
  // The newer bytes as pieces in rising order, none touching the next; the first `held` are in
  // use, and one entry more than kPieces holds an insert until the merge it calls for. A fixed
  // array: a signal's handler may end the run while they change, and nothing here allocates.
  std::array<Piece, kPieces + 1> pieces{};
  std::size_t held = 0;
  bool writes_stay = false;  // the number may write and no other number shares its host file
};

// By file number; null where none is open.
extern std::array<ReadCache*, 256> read_caches;

inline ReadCache* read_cache_of(int file_number) {
  return static_cast<unsigned>(file_number) < read_caches.size() ? read_caches[file_number]
                                                                 : nullptr;
}

// Where the cache's bytes [at, at + count) lie wholly inside it, the cache's offset of them.
inline bool holds(const ReadCache& c, std::int64_t offset, std::size_t count, std::size_t& at) {
  if (offset < c.start ||
      offset - c.start + static_cast<std::int64_t>(count) > static_cast<std::int64_t>(c.length)) {
    return false;
  }
  at = static_cast<std::size_t>(offset - c.start);
  return true;
}

// Puts the piece [from, to) in its place among the others, merged with those it touches: for
// a write that neither grows the last piece nor follows it with room to spare.
void add_piece(ReadCache& c, std::size_t from, std::size_t to);

// Bytes [at, at + count) of the cache are newer than the file's.
inline void mark_dirty(ReadCache& c, std::size_t at, std::size_t count) {
  const std::size_t to = at + count;
  // A scan writes at rising positions: most writes grow the last piece or follow it. Inside
  // the last piece the span already starts at or before it, so only its end may move.
  if (c.held > 0) {
    Piece& last = c.pieces[c.held - 1];
    if (at >= last.from && at <= last.to) {
      if (to > last.to) {
        c.dirty_to = std::max(c.dirty_to, to);
        last.to = to;
      }
      return;
    }
  }
  c.dirty_from = c.dirty_to > c.dirty_from ? std::min(c.dirty_from, at) : at;
  c.dirty_to = std::max(c.dirty_to, to);
  if (c.held > 0) {
    Piece& last = c.pieces[c.held - 1];
    if (at > last.to && c.held < kPieces) {
      c.pieces[c.held++] = Piece{at, to};
      return;
    }
    add_piece(c, at, to);
    return;
  }
  c.pieces[0] = Piece{at, to};
  c.held = 1;
}

// The operations below when their bytes are not all in the read cache; check_break was called.
Text read_at_outside(int file_number, std::int32_t position, int count,
                     const std::source_location& where);
void write_at_outside(int file_number, std::int32_t position, std::string_view text,
                      const std::source_location& where);
std::int32_t find_byte_outside(int file_number, std::int32_t from, std::int32_t bound,
                               unsigned char value, const std::source_location& where);
}  // namespace detail

// Opens the DOS name under file number 1..255, read-write, else write-only, else read-only.
// A missing file is created empty and stays on disk.
void open_binary(std::string_view name, int file_number,
                 std::source_location where = std::source_location::current());

// Exactly count bytes from the position; bytes past the end of the file read as 0.
// Inline: a scan calls it for every position, and most reads lie in the read cache.
[[gnu::always_inline]] inline Text read_at(
    int file_number, std::int32_t position, int count = 4,
    std::source_location where = std::source_location::current()) {
  check_break();
  const detail::ReadCache* c = detail::read_cache_of(file_number);
  std::size_t at = 0;
  if (c != nullptr && position >= 1 && count > 0 &&
      detail::holds(*c, std::int64_t{position} - 1, static_cast<std::size_t>(count), at)) {
    return Text(reinterpret_cast<const char*>(c->bytes + at), static_cast<std::size_t>(count));
  }
  return detail::read_at_outside(file_number, position, count, where);
}

// Writes the text's bytes from the position, growing the file as needed; the empty text does
// nothing. A short write ends the run with "Disk full" (for bytes held in the read cache,
// when they are written out).
inline void write_at(int file_number, std::int32_t position, std::string_view text,
                     std::source_location where = std::source_location::current()) {
  check_break();
  detail::ReadCache* c = detail::read_cache_of(file_number);
  std::size_t at = 0;
  if (c != nullptr && c->writes_stay && position >= 1 && !text.empty() &&
      detail::holds(*c, std::int64_t{position} - 1, text.size(), at)) {
    if (text.size() == 4) {
      std::memcpy(c->bytes + at, text.data(), 4);  // a record: one move, not a call
    } else {
      std::memcpy(c->bytes + at, text.data(), text.size());
    }
    detail::mark_dirty(*c, at, text.size());
    return;
  }
  detail::write_at_outside(file_number, position, text, where);
}

// Writes out what is still held for every open file, then closes them all.
void close_all(std::source_location where = std::source_location::current());

// Skip search: the first position p in [from, bound] whose byte equals value, bytes past the
// end counting as 0 and every byte written before being seen; 0 when there is none.
inline std::int32_t find_byte(int file_number, std::int32_t from, std::int32_t bound,
                              unsigned char value,
                              std::source_location where = std::source_location::current()) {
  check_break();
  const detail::ReadCache* c = detail::read_cache_of(file_number);
  std::size_t at = 0;
  if (c != nullptr && from >= 1 && from <= bound &&
      detail::holds(*c, std::int64_t{from} - 1, 1, at) && c->bytes[at] == value) {
    return from;
  }
  return detail::find_byte_outside(file_number, from, bound, value, where);
}

// What the host knows of a DOS name, without creating or changing anything. A name that
// breaks the rules, or cannot be reached, is reported as not existing.
struct FileFacts {
  bool exists = false;
  bool regular = false;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t changed = 0;  // when the entry last changed: equal for an untouched file
  bool read_only = false;    // the host's read-only rule: no write bit, or the attribute
  // A valid name for which the host answered that no entry of it, or of a folder on its way,
  // is there (not a name it refused or could not reach).
  bool missing = false;
};
FileFacts look_up(std::string_view name);

// The line that names the folder a name was searched in, always the start folder (drive C:):
// " The folder searched is " + its full path as the host spells it + ".", in code page 437,
// the path cut at its start to "..." and its tail where the line would not fit one row of 80
// columns. The empty text when the host cannot tell the path.
Text folder_searched_line();

// Whether two looked-up files are one host file (device and inode).
bool same_file(const FileFacts& a, const FileFacts& b);

// Whether the later facts are of the same host file as the earlier ones, untouched since: the
// same identity, size and change time.
bool unchanged_since(const FileFacts& now, const FileFacts& before);

// The line of a run that refuses because unchanged_since failed for the name:
// " NAME changed while it was being checked.".
Text changed_line(std::string_view name);

// Whether the DOS name still leads to the very file this run made, as its facts say: the name's
// own entry is a regular file (a link never is the run's file) with the same identity, change
// time and size. A file the run created (an open's, left empty) must also still be empty. The
// check before every erase a run makes of a file of its own: any other file under the name is
// someone's data.
bool still_the_file_made(std::string_view name, const FileFacts& made, bool created);

// Whether the text breaks the rules of a DOS name (8 characters, a dot and 3 more, no blanks,
// no characters DOS refuses); a device name or another drive does not.
bool breaks_name_rules(std::string_view name);

// Whether the name leads to the same host file as the other name (links followed, as a copy
// onto it follows them): a copy onto the name would write over the other file.
bool leads_to(std::string_view name, std::string_view other);

// The line of a run that refuses because leads_to holds: " NAME leads to OTHER.".
Text leads_to_line(std::string_view name, std::string_view other);

// Whether two DOS names are one name on the drive: both valid, with equal qualified forms
// ("report.txt" and "C:\REPORT.TXT" are).
bool same_name(std::string_view a, std::string_view b);

// Whether two DOS names name existing regular files with the same bytes.
bool same_bytes(std::string_view a, std::string_view b);

// As same_bytes, and the facts of the two open files compared (what a later check of them must
// find again); facts that do not exist where a file could not be opened.
bool same_bytes(std::string_view a, std::string_view b, FileFacts& facts_a, FileFacts& facts_b);

// Whether the file named changed is the file named original with only the count bytes from the
// position (1-based) written: its length is the larger of the original's and the range's end,
// every byte outside the range equals the original's (0 past its end), and the range differs.
// False when either cannot be read; nothing is created.
bool changed_only_at(std::string_view changed, std::string_view original, std::int32_t position,
                     int count);

// What the host knows of the file open under the number (the file whose bytes are read and
// written, whatever its name is now).
FileFacts file_facts(int file_number, std::source_location where = std::source_location::current());

// Whether the open of the number created its file (the name was missing when it opened).
bool created_by_its_open(int file_number,
                         std::source_location where = std::source_location::current());

// Makes every byte written under the number durable on the disk before it returns: the bytes
// alone where the file's length is what it was when it was opened, else its entry's facts too.
void sync_file(int file_number, std::source_location where = std::source_location::current());

// Makes every byte written under the number durable, and with them the name it was opened
// under (the folder that holds it synced), before it returns: for a file whose name another
// program may have made without making it durable.
void sync_file_and_entry(int file_number,
                         std::source_location where = std::source_location::current());

// Whether the name, looked up without creating it, is a regular file of at least size bytes:
// the check before a file that must be there is opened, since opening a missing one creates it.
bool holds_at_least(std::string_view name, std::uint64_t size);

// Opens the name under the number as open_binary does, and keeps it open only when the file
// that the open found is a regular file of at least size bytes (the name may have been
// emptied, swapped or taken away since it was looked at). Otherwise every file is closed, an
// empty file that this open created is removed again (only while it is still that file, see
// still_the_file_made), and the answer is false.
bool open_holding_at_least(std::string_view name, int file_number, std::uint64_t size,
                           std::source_location where = std::source_location::current());

// Takes the start folder for this run, so that no other run of the programs changes its files
// meanwhile; false, at once, when another run holds it. A folder that its file system cannot
// lock is used without. Held until unlock_start_folder or the end of the process, a kill
// included; a child program never holds it.
bool lock_start_folder();

// Lets the start folder go, for another run to take.
void unlock_start_folder();

// For an ending signal's handler: writes out what is still held for every open file and closes
// them, with nothing but pwrite and close (no allocation, no report).
void write_out_files_from_signal() noexcept;

}  // namespace owl
