#include "services/drive/files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "services/break_check.h"
#include "services/code_page.h"
#include "services/console_link.h"
#include "services/drive/dos_name.h"
#include "services/drive/drive.h"
#include "services/errors.h"
#include "services/host/host.h"

namespace owl {
namespace {

// The read cache: one window of the file per open file, loaded by one read at the first
// position that falls outside it. A write that falls inside its own number's window stays
// there (its piece written later, not one system call per record) and reaches the file when
// the number is closed or synced, and before anything else reads that host file; other writes
// go to the file at once. Every write lands in the window of every number open on that host
// file.
constexpr std::size_t kWindow = std::size_t{2} << 20;
constexpr std::size_t kCompareChunk = std::size_t{64} << 10;
// The comparison of a file that fits a window reads the other one in pieces of this size,
// fewer reads for the same bytes.
constexpr std::size_t kSourcePiece = std::size_t{256} << 10;
constexpr std::size_t kPage = 4096;

// Byte offsets in a file.
using Offset = std::int64_t;

// The window's place, length and newer pieces are the inherited detail::ReadCache, which the
// inline fast paths in the header read and write.
struct OpenFile : detail::ReadCache {
  host::OpenFile opened;  // closed by close_all, which reports a failing close
  host::Handle handle() const { return opened.get(); }
  host::Access access = host::Access::read_only;  // the access granted
  std::string qualified;                          // "C:\DIR\NAME.EXT"
  std::string given;                              // the name as the program gave it
  std::string path;                               // the host path it was opened under
  host::Facts host;  // the host file (device and identity), which other numbers may share
  Offset size = 0;   // the file's length as this run knows it
  // Bytes at start..start + length (bytes points at them); zero where the file turned out
  // shorter. Kept across loads and only grown, so a load neither allocates nor clears before
  // it reads.
  host::LargeBuffer window;
  std::size_t capacity = 0;
  bool loaded = false;
  bool created = false;  // the open created the file
};

std::array<std::unique_ptr<OpenFile>, 256> table;

// The second file's bytes from the last comparison that found them equal, so that the next
// open of that host file, still unchanged, starts with its window filled: the working copy is
// then read once, by the comparison, not again by the scan.
struct KeptBytes {
  host::Facts host;  // the file, its size and its times when the bytes were read
  host::LargeBuffer bytes;
  std::size_t capacity = 0;
};
KeptBytes kept;

// A write of this run may leave the file's times as they were (they move in coarse steps).
void forget_kept_bytes_of(const OpenFile& file) {
  if (host::same_file(kept.host, file.host)) kept.bytes.reset();
}

// Whether the kept bytes are still the host file's: same file, size and times.
bool kept_bytes_are(const host::Facts& facts) {
  return kept.bytes && host::same_file(kept.host, facts) && kept.host.size == facts.size &&
         kept.host.modified == facts.modified && kept.host.changed == facts.changed;
}

[[noreturn]] void fail(int number, const std::source_location& where) {
  fatal_error(number, where);
}

// The same with the player's line under the report, when there is one.
[[noreturn]] void fail(int number, std::string_view line, const std::source_location& where) {
  if (!line.empty()) console_link::note_in_report(line);
  fatal_error(number, where);
}

// A write that the host refused or cut short (a short write: the disk or the size limit took
// no more). The player's line is the fault's, else, for a file that the host marks read-only
// (opened for reading only, so no write can succeed), that it is read-only.
[[noreturn]] void fail_write(const OpenFile& file, host::Fault fault,
                             const std::source_location& where) {
  const host::Fault cause = fault == host::Fault::none ? host::Fault::no_space : fault;
  std::string line = player_line::for_fault(cause, file.given);
  if (line.empty() && file.host.read_only) line = player_line::read_only(file.given);
  fail(transfer_error(cause), line, where);
}

OpenFile& open_file(int file_number, const std::source_location& where) {
  if (file_number < 1 || file_number > 255 || !table[file_number]) {
    fail(error::bad_file_name_or_number, where);
  }
  return *table[file_number];
}

// Reads up to count bytes at the offset, stopping early only at the end of the file.
host::Fault read_fully(host::Handle file, void* buffer, std::size_t count, Offset offset,
                       std::size_t& have) {
  return host::disk().read_at(file, static_cast<std::uint64_t>(offset), buffer, count, have);
}

bool same_host_file(const OpenFile& a, const OpenFile& b) {
  return host::same_file(a.host, b.host);
}

FileFacts file_facts_from(const host::Facts& host) {
  FileFacts facts;
  facts.exists = true;
  facts.regular = host.kind == host::Kind::file;
  facts.size = host.size;
  facts.device = host.device;
  facts.inode = host.identity;
  facts.changed = host.changed;
  facts.read_only = host.read_only;
  return facts;
}

host::Facts host_facts(const FileFacts& facts) {
  host::Facts host;
  host.device = facts.device;
  host.identity = facts.inode;
  return host;
}

// Whether an open refused for one access may still be granted a lesser one.
bool may_try_less_access(host::Fault fault) {
  return fault == host::Fault::refused || fault == host::Fault::busy ||
         fault == host::Fault::read_only_fs;
}

Offset window_end(const OpenFile& file) {
  return file.start + static_cast<Offset>(file.length);
}

bool dirty(const OpenFile& file) {
  return file.dirty_to > file.dirty_from;
}

// Nothing of the window is newer than the file any more.
void forget_pieces(OpenFile& file) {
  file.held = 0;
  file.dirty_from = file.dirty_to = 0;
}

// Writes the window's newer pieces to the file, each with its own write, in order; a short
// write is "Disk full". The span around them stays marked until the last one is written, so
// that a stop meanwhile writes out all of them again.
void write_out(OpenFile& file, const std::source_location& where) {
  if (!dirty(file)) return;
  forget_kept_bytes_of(file);
  for (std::size_t i = 0; i < file.held; ++i) {
    const detail::Piece piece = file.pieces[i];
    const std::size_t count = piece.to - piece.from;
    const Offset offset = file.start + static_cast<Offset>(piece.from);
    std::size_t n = 0;
    const host::Fault fault =
        host::disk().write_at(file.handle(), static_cast<std::uint64_t>(offset),
                              file.window.get() + piece.from, count, n);
    if (fault == host::Fault::none && n == count) continue;
    forget_pieces(file);  // reported once, and the run ends
    fail_write(file, fault, where);
  }
  forget_pieces(file);
}

// Before the host file is read another way: every window's newer bytes of it on the file.
void write_out_host_file(const OpenFile& file, const std::source_location& where) {
  for (auto& entry : table) {
    if (entry && same_host_file(*entry, file)) write_out(*entry, where);
  }
}

// Before a file is read by name: every window written out.
void write_out_all(const std::source_location& where) {
  for (auto& entry : table) {
    if (entry) write_out(*entry, where);
  }
}

// Whether a write of count bytes at the offset may stay in the number's window: it lies
// wholly inside it (so inside the file), and the number may write at all.
bool stays_in_window(const OpenFile& file, Offset offset, std::size_t count) {
  return file.loaded && file.access != host::Access::read_only && offset >= file.start &&
         offset + static_cast<Offset>(count) <= window_end(file);
}

// Makes the window cover the offset: one read of up to kWindow bytes from there.
void load(OpenFile& file, Offset offset, const std::source_location& where) {
  write_out_host_file(file, where);
  host::Facts facts;
  const host::Fault known = host::disk().facts_of(file.handle(), facts);
  if (known != host::Fault::none) fail(transfer_error(known), where);
  file.size = static_cast<Offset>(facts.size);
  file.start = offset;
  const Offset left = file.size > offset ? file.size - offset : 0;
  const std::size_t span = static_cast<std::size_t>(std::min<Offset>(left, kWindow));
  if (span > file.capacity) {
    file.window = host::LargeBuffer(span);
    file.bytes = file.window.get();
    file.capacity = span;
  }
  file.length = span;
  std::size_t got = 0;
  if (const host::Fault fault = read_fully(file.handle(), file.window.get(), span, offset, got);
      fault != host::Fault::none) {
    file.loaded = false;
    file.length = 0;
    fail(transfer_error(fault), where);
  }
  // Shorter than it was: the rest reads as zero.
  if (got < span) {
    std::memset(file.window.get() + got, 0, span - got);
  }
  file.loaded = true;
}

// Whether the bytes [offset, offset + count) that lie before the end are in the window.
bool covered(const OpenFile& file, Offset offset, Offset count) {
  const Offset end = std::min(offset + count, file.size);
  return file.loaded && offset >= file.start && end <= window_end(file);
}

// Keeps one entry's window and length true to bytes just written at the offset.
void note_write(OpenFile& file, Offset offset, std::string_view bytes) {
  const Offset written = static_cast<Offset>(bytes.size());
  if (file.loaded) {
    const Offset from = std::max(offset, file.start);
    const Offset to = std::min(offset + written, window_end(file));
    if (to > from) {
      std::memcpy(file.window.get() + (from - file.start), bytes.data() + (from - offset),
                  static_cast<std::size_t>(to - from));
    }
  }
  if (offset + written > file.size) {
    // Bytes of the window between the old and the new end read as zero: holes do too.
    file.size = offset + written;
  }
}

// A name that breaks the DOS rules is told the rules.
std::string_view name_line(int error) {
  return error == error::bad_file_name ? player_line::dos_name : std::string_view();
}

// The name and the number checked, in the order of their errors: an empty name, the name's
// form, the number, a number in use, a device, another drive.
dos::Name checked_name(std::string_view name, int file_number, const std::source_location& where) {
  if (name.empty()) fail(error::bad_file_name_or_number, where);
  dos::Name parsed = dos::parse_name(name);
  // Another drive is only found missing when the name is qualified, after the number checks;
  // its name's form is checked first, as if it were on C:.
  const bool other_drive = parsed.error == error::device_unavailable && !parsed.device;
  if (other_drive) {
    const int form = dos::parse_name("C:" + std::string(name.substr(2))).error;
    if (form != 0) fail(form, name_line(form), where);
  } else if (parsed.error != 0 && !parsed.device) {
    fail(parsed.error, name_line(parsed.error), where);
  }
  if (file_number < 1 || file_number > 255) fail(error::bad_file_name_or_number, where);
  if (table[file_number]) fail(error::file_already_open, where);
  if (parsed.device) fail(error::device_unavailable, where);
  if (other_drive) fail(error::device_unavailable, where);
  return parsed;
}

// Whether the folder of the host path is one the host marks read-only.
bool in_read_only_folder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  host::Facts folder;
  return host::disk().facts(slash == std::string::npos ? "." : path.substr(0, slash), folder) ==
             host::Fault::none &&
         folder.read_only;
}

// The player's line of a create the host refused: the fault's, else that the folder is
// read-only, where the file system is or the host marks the folder so.
std::string create_line(host::Fault made, std::string_view name, const std::string& path) {
  std::string line = player_line::for_fault(made, name);
  if (line.empty() && (made == host::Fault::read_only_fs ||
                       (made == host::Fault::refused && in_read_only_folder(path)))) {
    line = player_line::read_only_folder;
  }
  return line;
}

// The file on the drive: found, or created empty where it is missing (created says which).
std::string found_or_created(const dos::Name& parsed, std::string_view name, bool& created,
                             const std::source_location& where) {
  drive::Place place = drive::find(parsed);
  // 67 is the one error of the drive's walk that comes from no more open files.
  if (place.error != 0) {
    fail(place.error,
         place.error == error::too_many_files
             ? player_line::for_fault(host::Fault::no_handles, name)
             : std::string(),
         where);
  }
  created = false;
  if (!place.exists) {
    const host::Fault made = host::disk().create(place.path);
    if (made != host::Fault::none && made != host::Fault::exists) {
      fail(create_error(made), create_line(made, name, place.path), where);
    }
    created = made == host::Fault::none;
  }
  return std::move(place.path);
}

// A regular file opened with the most access it allows, and the facts of the open file.
struct Opened {
  host::OpenFile file;
  host::Access granted = host::Access::read_only;
  host::Facts facts;
};

// What the name is, before any access is asked for: only a regular file is opened, and a
// read-only one only for reading; then checked again on the open file itself.
Opened open_regular_file(const std::string& path, std::string_view name,
                         const std::source_location& where) {
  host::Disk& d = host::disk();
  Opened result;
  host::Facts& facts = result.facts;
  if (const host::Fault known = d.facts(path, facts); known != host::Fault::none) {
    fail(open_error(known), player_line::for_fault(known, name), where);
  }
  if (facts.kind != host::Kind::file) fail(error::path_file_access_error, where);

  host::Fault opened = host::Fault::refused;
  for (host::Access access :
       {host::Access::read_write, host::Access::write_only, host::Access::read_only}) {
    if (facts.read_only && access != host::Access::read_only) continue;
    opened = result.file.open(path, access);
    if (opened == host::Fault::none) {
      result.granted = access;
      break;
    }
    if (!may_try_less_access(opened)) break;
  }
  if (opened != host::Fault::none) {
    fail(open_error(opened), player_line::for_fault(opened, name), where);
  }
  if (d.facts_of(result.file.get(), facts) != host::Fault::none || facts.kind != host::Kind::file) {
    result.file.close();  // changed under us: not held open through the report
    fail(error::path_file_access_error, where);
  }
  return result;
}

// The table entry of a file just opened: writes stay in its window unless another number is
// open on the same host file, and the bytes kept from a comparison become its window while
// the file is unchanged.
std::unique_ptr<OpenFile> new_entry(const dos::Name& parsed, const std::string& path,
                                    Opened opened) {
  const host::Facts& facts = opened.facts;
  auto file = std::make_unique<OpenFile>();
  file->opened = std::move(opened.file);
  file->access = opened.granted;
  file->qualified = parsed.qualified;
  file->path = path;
  file->host = facts;
  file->size = static_cast<Offset>(facts.size);
  bool shared = false;  // another number is open on the same host file
  for (auto& entry : table) {
    if (entry && same_host_file(*entry, *file)) {
      shared = true;
      entry->writes_stay = false;  // each write must reach the other number's window too
    }
  }
  file->writes_stay = opened.granted != host::Access::read_only && !shared;
  if (host::same_file(kept.host, facts)) {
    if (kept_bytes_are(facts)) {
      file->window = std::move(kept.bytes);
      file->bytes = file->window.get();
      file->capacity = kept.capacity;
      file->start = 0;
      file->length = static_cast<std::size_t>(facts.size);
      file->loaded = true;
    }
    kept.bytes.reset();  // adopted, or no longer the file's
  }
  return file;
}

}  // namespace

namespace detail {
std::array<ReadCache*, 256> read_caches{};

void add_piece(ReadCache& c, std::size_t from, std::size_t to) {
  Piece* const p = c.pieces.data();
  // Pieces [first, last) touch or overlap the new one: they become one with it.
  std::size_t first = 0;
  while (first < c.held && p[first].to < from) ++first;
  std::size_t last = first;
  while (last < c.held && p[last].from <= to) ++last;
  if (first < last) {
    from = std::min(from, p[first].from);
    to = std::max(to, p[last - 1].to);
    p[first] = Piece{from, to};
    std::copy(p + last, p + c.held, p + first + 1);
    c.held -= last - first - 1;
    return;
  }
  std::copy_backward(p + first, p + c.held, p + c.held + 1);
  p[first] = Piece{from, to};
  ++c.held;
  if (c.held <= kPieces) return;
  // One piece too many: the two with the smallest gap between them become one.
  std::size_t closest = 0;
  for (std::size_t i = 1; i + 1 < c.held; ++i) {
    if (p[i + 1].from - p[i].to < p[closest + 1].from - p[closest].to) closest = i;
  }
  p[closest].to = p[closest + 1].to;
  std::copy(p + closest + 2, p + c.held, p + closest + 1);
  --c.held;
}
}  // namespace detail

void open_binary(std::string_view name, int file_number, std::source_location where) {
  check_break();
  console_link::show_screen();  // a slow disk or a long scan after it shows what was printed
  write_out_all(where);
  const dos::Name parsed = checked_name(name, file_number, where);
  bool created = false;
  const std::string path = found_or_created(parsed, name, created, where);
  std::unique_ptr<OpenFile> file = new_entry(parsed, path, open_regular_file(path, name, where));
  file->created = created;
  file->given = name;
  detail::read_caches[file_number] = file.get();
  table[file_number] = std::move(file);
}

namespace detail {

Text read_at_outside(int file_number, std::int32_t position, int count,
                     const std::source_location& where) {
  if (position < 1) fail(error::bad_record_number, where);
  OpenFile& file = open_file(file_number, where);
  if (count <= 0) return Text();
  const Offset offset = position - 1;
  const Offset wanted = count;
  if (!covered(file, offset, wanted)) {
    load(file, offset, where);
  }
  Text result(static_cast<std::size_t>(count), '\0');
  const Offset end = std::min(offset + wanted, file.size);
  const Offset cached_end = std::min(end, window_end(file));
  if (cached_end > offset) {
    std::memcpy(result.data(), file.window.get() + (offset - file.start),
                static_cast<std::size_t>(cached_end - offset));
  }
  // Only a count larger than the window reaches past it: the rest straight from the file.
  if (const Offset at = std::max(cached_end, offset); at < end) {
    std::size_t got = 0;
    const host::Fault fault = read_fully(file.handle(), result.data() + (at - offset),
                                         static_cast<std::size_t>(end - at), at, got);
    if (fault != host::Fault::none) fail(transfer_error(fault), where);
  }
  return result;
}

void write_at_outside(int file_number, std::int32_t position, std::string_view text,
                      const std::source_location& where) {
  if (position < 1) fail(error::bad_record_number, where);
  OpenFile& file = open_file(file_number, where);
  if (text.empty()) return;
  const Offset offset = position - 1;
  if (stays_in_window(file, offset, text.size())) {
    // Only a number that shares its host file writes here (write_at takes the others): every
    // number on the file sees the bytes.
    for (auto& entry : table) {
      if (entry && same_host_file(*entry, file)) note_write(*entry, offset, text);
    }
    mark_dirty(file, static_cast<std::size_t>(offset - file.start), text.size());
    return;
  }
  forget_kept_bytes_of(file);
  std::size_t n = 0;
  const host::Fault fault = host::disk().write_at(file.handle(), static_cast<std::uint64_t>(offset),
                                                  text.data(), text.size(), n);
  if (fault != host::Fault::none) fail_write(file, fault, where);
  // Every number on this host file sees what was written, also the part of a short write.
  const std::string_view written = text.substr(0, n);
  for (auto& entry : table) {
    if (entry && same_host_file(*entry, file)) {
      note_write(*entry, offset, written);
    }
  }
  if (n < text.size()) fail_write(file, host::Fault::none, where);
}

std::int32_t find_byte_outside(int file_number, std::int32_t from, std::int32_t bound,
                               unsigned char value, const std::source_location& where) {
  if (from < 1) fail(error::bad_record_number, where);
  OpenFile& file = open_file(file_number, where);
  Offset offset = from - 1;
  const Offset last = bound - 1;  // the last offset looked at
  while (offset <= last) {
    if (!covered(file, offset, 1)) load(file, offset, where);
    if (offset >= file.size) return value == 0 ? static_cast<std::int32_t>(offset + 1) : 0;
    const Offset stop = std::min({last + 1, file.size, window_end(file)});
    const unsigned char* base = file.window.get() + (offset - file.start);
    const void* hit = std::memchr(base, value, static_cast<std::size_t>(stop - offset));
    if (hit != nullptr) {
      return static_cast<std::int32_t>(offset + (static_cast<const unsigned char*>(hit) - base) +
                                       1);
    }
    offset = stop;
  }
  return 0;
}

}  // namespace detail

FileFacts file_facts(int file_number, std::source_location where) {
  check_break();
  const OpenFile& file = open_file(file_number, where);
  write_out_host_file(file, where);
  host::Facts host;
  const host::Fault known = host::disk().facts_of(file.handle(), host);
  if (known != host::Fault::none) fail(transfer_error(known), where);
  return file_facts_from(host);
}

bool created_by_its_open(int file_number, std::source_location where) {
  return open_file(file_number, where).created;
}

void sync_file(int file_number, std::source_location where) {
  check_break();
  const OpenFile& file = open_file(file_number, where);
  write_out_host_file(file, where);
  // A file whose length this run kept needs its bytes durable, not its times: a data sync. It
  // makes the length durable too, should another program have changed it.
  bool length_changed = false;
  for (const auto& entry : table) {
    if (entry && same_host_file(*entry, file) &&
        entry->size != static_cast<Offset>(entry->host.size)) {
      length_changed = true;
    }
  }
  const host::Fault synced =
      length_changed ? host::disk().sync(file.handle()) : host::disk().sync_data(file.handle());
  if (synced != host::Fault::none) {
    fail(transfer_error(synced), player_line::for_fault(synced, file.given), where);
  }
}

void sync_file_and_entry(int file_number, std::source_location where) {
  sync_file(file_number, where);
  const host::Fault synced = host::disk().sync_entry(open_file(file_number, where).path);
  if (synced != host::Fault::none) fail(transfer_error(synced), where);
}

void close_all(std::source_location where) {
  write_out_all(where);
  bool failed = false;
  for (auto& entry : table) {
    if (!entry) continue;
    host::OpenFile file = std::move(entry->opened);
    detail::read_caches[&entry - table.data()] = nullptr;
    entry.reset();
    if (file.close() != host::Fault::none) failed = true;
  }
  if (failed) fail(error::path_file_access_error, where);
}

namespace {

// The host path of an existing DOS name beneath the root; false when it breaks the rules or
// cannot be reached.
bool host_path(std::string_view name, std::string& path) {
  if (name.empty()) return false;
  const dos::Name parsed = dos::parse_name(name);
  if (parsed.error != 0) return false;
  drive::Place place = drive::find(parsed);
  if (place.error != 0 || !place.exists) return false;
  path = std::move(place.path);
  return true;
}

// Opens the existing regular file of a DOS name for reading: false when there is none.
bool open_for_reading(std::string_view name, host::OpenFile& file) {
  std::string path;
  return host_path(name, path) && file.open(path, host::Access::read_only) == host::Fault::none;
}

// Whether all count bytes at the offset were read.
bool read_all(host::Handle file, void* buffer, std::size_t count, Offset offset) {
  std::size_t got = 0;
  return read_fully(file, buffer, count, offset, got) == host::Fault::none && got == count;
}

}  // namespace

FileFacts look_up(std::string_view name) {
  check_break();
  write_out_all(std::source_location::current());
  FileFacts facts;
  if (name.empty()) return facts;
  const dos::Name parsed = dos::parse_name(name);
  if (parsed.error != 0) return facts;
  const drive::Place place = drive::find(parsed);
  if (place.error != 0 || !place.exists) {
    facts.missing = place.missing;
    return facts;
  }
  host::Facts host;
  const host::Fault known = host::disk().facts(place.path, host);
  if (known != host::Fault::none) {
    facts.missing = known == host::Fault::missing;
    return facts;
  }
  return file_facts_from(host);
}

Text folder_searched_line() {
  check_break();
  constexpr std::string_view before = " The folder searched is ";
  constexpr std::string_view after = ".";
  constexpr std::string_view cut = "...";
  constexpr std::size_t row = 80;  // a line of exactly 80 characters stays on its row
  std::string host_path;
  if (host::disk().start_folder_path(host_path) != host::Fault::none || host_path.empty()) {
    return {};
  }
  std::string path = cp437_from_utf8(host_path);
  const std::size_t room = row - before.size() - after.size();
  if (path.size() > room) {
    path = join_text({cut, std::string_view(path).substr(path.size() - (room - cut.size()))});
  }
  return join_text({before, path, after});
}

bool same_file(const FileFacts& a, const FileFacts& b) {
  return a.exists && b.exists && host::same_file(host_facts(a), host_facts(b));
}

bool unchanged_since(const FileFacts& now, const FileFacts& before) {
  return same_file(now, before) && now.size == before.size && now.changed == before.changed;
}

Text changed_line(std::string_view name) {
  return join_text({" ", name, " changed while it was being checked."});
}

bool leads_to(std::string_view name, std::string_view other) {
  return same_file(look_up(name), look_up(other));
}

Text leads_to_line(std::string_view name, std::string_view other) {
  return join_text({" ", name, " leads to ", other, "."});
}

bool breaks_name_rules(std::string_view name) {
  return !name.empty() && dos::parse_name(name).error == error::bad_file_name;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  const dos::Name na = dos::parse_name(a);
  const dos::Name nb = dos::parse_name(b);
  return na.error == 0 && nb.error == 0 && na.qualified == nb.qualified;
}

bool same_bytes(std::string_view a, std::string_view b) {
  FileFacts facts_a;
  FileFacts facts_b;
  return same_bytes(a, b, facts_a, facts_b);
}

bool same_bytes(std::string_view a, std::string_view b, FileFacts& facts_a, FileFacts& facts_b) {
  check_break();
  facts_a = facts_b = FileFacts{};
  write_out_all(std::source_location::current());
  host::Disk& d = host::disk();
  host::OpenFile a_file;
  host::OpenFile b_file;
  if (!open_for_reading(a, a_file) || !open_for_reading(b, b_file)) return false;
  const host::Handle fa = a_file.get();
  const host::Handle fb = b_file.get();
  host::Facts sa;
  host::Facts sb;
  bool same = d.facts_of(fa, sa) == host::Fault::none && d.facts_of(fb, sb) == host::Fault::none;
  if (same) {
    facts_a = file_facts_from(sa);
    facts_b = file_facts_from(sb);
  }
  same = same && sa.size == sb.size;
  const auto whole_size = static_cast<std::size_t>(same ? sa.size : 0);
  kept.bytes.reset();
  if (same && whole_size <= kWindow) {
    // The second file whole into what the next open of it may adopt as its window, and the
    // first piece by piece into the room after it, on a page of its own: one block, whose
    // pages are touched once.
    const std::size_t room = (whole_size + kPage - 1) / kPage * kPage;
    const std::size_t piece = std::min(kSourcePiece, whole_size);
    host::LargeBuffer block(room + piece);
    unsigned char* const right = block.get();
    unsigned char* const left = right + room;
    same = read_all(fb, right, whole_size, 0);
    for (std::size_t offset = 0; same && offset < whole_size; offset += piece) {
      check_break();
      const std::size_t want = std::min(piece, whole_size - offset);
      same = read_all(fa, left, want, static_cast<Offset>(offset)) &&
             std::memcmp(left, right + offset, want) == 0;
    }
    if (same) {
      kept = KeptBytes{sb, std::move(block), whole_size};
    }
  } else if (same) {
    std::vector<unsigned char> left(kCompareChunk);
    std::vector<unsigned char> right(kCompareChunk);
    const auto size = static_cast<Offset>(sa.size);
    Offset offset = 0;
    while (same && offset < size) {
      check_break();
      const std::size_t want = static_cast<std::size_t>(
          std::min<Offset>(static_cast<Offset>(kCompareChunk), size - offset));
      same = read_all(fa, left.data(), want, offset) && read_all(fb, right.data(), want, offset) &&
             std::memcmp(left.data(), right.data(), want) == 0;
      offset += static_cast<Offset>(want);
    }
  }
  return same;
}

bool changed_only_at(std::string_view changed, std::string_view original, std::int32_t position,
                     int count) {
  check_break();
  write_out_all(std::source_location::current());
  if (position < 1 || count < 1) return false;
  host::Disk& d = host::disk();
  host::OpenFile changed_file;
  host::OpenFile original_file;
  if (!open_for_reading(changed, changed_file) || !open_for_reading(original, original_file)) {
    return false;
  }
  const host::Handle fc = changed_file.get();
  const host::Handle fo = original_file.get();
  const auto from = static_cast<std::uint64_t>(position) - 1;
  const std::uint64_t to = from + static_cast<std::uint64_t>(count);
  host::Facts sc;
  host::Facts so;
  bool same = d.facts_of(fc, sc) == host::Fault::none && d.facts_of(fo, so) == host::Fault::none &&
              sc.size == std::max(so.size, to);
  bool range_differs = false;
  std::vector<unsigned char> left(kCompareChunk);
  std::vector<unsigned char> right(kCompareChunk);
  for (std::uint64_t offset = 0; same && offset < sc.size;) {
    check_break();
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kCompareChunk, sc.size - offset));
    // The original's bytes in this piece; past its end they count as zeros.
    const auto have = static_cast<std::size_t>(
        offset < so.size ? std::min<std::uint64_t>(want, so.size - offset) : 0);
    std::fill(right.begin() + static_cast<std::ptrdiff_t>(have), right.end(), 0);
    same = read_all(fc, left.data(), want, static_cast<Offset>(offset)) &&
           (have == 0 || read_all(fo, right.data(), have, static_cast<Offset>(offset)));
    for (std::size_t i = 0; same && i < want; ++i) {
      const std::uint64_t at = offset + i;
      const bool inside = at >= from && at < to;
      if (!inside && left[i] != right[i]) same = false;
      if (inside && left[i] != right[i]) range_differs = true;
    }
    offset += want;
  }
  return same && range_differs;
}

bool still_the_file_made(std::string_view name, const FileFacts& made, bool created) {
  check_break();
  write_out_all(std::source_location::current());
  std::string path;
  if (!made.exists || !host_path(name, path)) return false;
  // The entry itself, not what a link leads to: the same kind of look-up as a handle's on both
  // hosts, so that the change times compare like with like.
  host::Facts now;
  if (host::disk().entry_facts(path, now) != host::Fault::none || now.kind != host::Kind::file) {
    return false;
  }
  const FileFacts entry = file_facts_from(now);
  return unchanged_since(entry, made) && (!created || entry.size == 0);
}

bool holds_at_least(std::string_view name, std::uint64_t size) {
  const FileFacts facts = look_up(name);
  return facts.exists && facts.regular && facts.size >= size;
}

bool open_holding_at_least(std::string_view name, int file_number, std::uint64_t size,
                           std::source_location where) {
  open_binary(name, file_number, where);
  const bool created = created_by_its_open(file_number, where);
  const FileFacts opened = file_facts(file_number, where);
  if (opened.regular && opened.size >= size) return true;
  close_all(where);
  if (created && still_the_file_made(name, opened, true)) {
    std::string path;
    if (host_path(name, path)) host::disk().remove(path);
  }
  return false;
}

bool lock_start_folder() {
  // Only another run's hold refuses; a file system without locks must not stop every run.
  return host::disk().lock_start_folder() != host::Fault::sharing;
}

void unlock_start_folder() {
  host::disk().unlock_start_folder();
}

// The whole span around the pieces, in one write: the handler may come while they change.
void write_out_files_from_signal() noexcept {
  for (const auto& entry : table) {
    OpenFile* const file = entry.get();
    if (file == nullptr || file->dirty_to <= file->dirty_from) continue;
    host::write_out_from_signal(
        file->handle(), static_cast<std::uint64_t>(file->start) + file->dirty_from,
        file->window.get() + file->dirty_from, file->dirty_to - file->dirty_from);
    file->dirty_from = file->dirty_to = 0;
    file->held = 0;
  }
}

}  // namespace owl
