#include "services/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "services/console.h"
#include "services/disk.h"
#include "services/dos_name.h"
#include "services/drive.h"
#include "services/errors.h"

namespace owl {
namespace {

// The read cache: one window of the file per open file, loaded by one read at the first
// position that falls outside it. A write that falls inside its own number's window stays
// there (one write of the changed span later, not one system call per record) and reaches
// the file when the number is closed or synced, and before anything else reads that host
// file; other writes go to the file at once. Every write lands in the window of every number
// open on that host file.
constexpr std::size_t kWindow = std::size_t{2} << 20;
constexpr std::size_t kCompareChunk = std::size_t{64} << 10;

// The window's place, length and newer span are the inherited detail::Window, which the
// inline fast paths in the header read and write.
struct OpenFile : detail::Window {
  int fd = -1;
  int flags = 0;          // the access granted: O_RDWR, O_WRONLY or O_RDONLY
  std::string qualified;  // "C:\DIR\NAME.EXT"
  dev_t device = 0;       // the host file, which other numbers may share
  ino_t inode = 0;
  off_t size = 0;  // the file's length as this run knows it
  // Bytes at start..start + length (bytes points at them); zero where the file turned out
  // shorter. Kept across loads and only grown, so a load neither allocates nor clears before
  // it reads.
  std::unique_ptr<unsigned char[]> window;
  std::size_t capacity = 0;
  bool loaded = false;
  bool shared = false;  // another number is open on the same host file
};

std::array<std::unique_ptr<OpenFile>, 256> table;

// The second file's bytes from the last comparison that found them equal, so that the next
// open of that host file, still unchanged, starts with its window filled: the working copy is
// then read once, by the comparison, not again by the scan.
struct KeptBytes {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t capacity = 0;
};
KeptBytes kept;

// A write of this run may leave the file's times as they were (they move in coarse steps).
void forget_kept_bytes_of(const OpenFile& file) {
  if (kept.device == file.device && kept.inode == file.inode) kept.bytes.reset();
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the kept bytes are still the host file's: same file, size and times.
bool kept_bytes_are(const struct stat& facts) {
  return kept.bytes && kept.device == facts.st_dev && kept.inode == facts.st_ino &&
         kept.size == facts.st_size && same_time(kept.modified, facts.st_mtim) &&
         same_time(kept.changed, facts.st_ctim);
}

[[noreturn]] void fail(int number, const std::source_location& where) {
  fatal_error(number, where);
}

int open_error(int result) {
  switch (-result) {
    case ENOENT:
    case ENOTDIR:
      return error::path_not_found;
    default:
      return error::path_file_access_error;
  }
}

int transfer_error(ssize_t result) {
  switch (-result) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return error::disk_full;
    case EIO:
      return error::device_io_error;
    default:
      return error::path_file_access_error;
  }
}

OpenFile& open_file(int file_number, const std::source_location& where) {
  if (file_number < 1 || file_number > 255 || !table[file_number]) {
    fail(error::bad_file_name_or_number, where);
  }
  return *table[file_number];
}

// A write past the size limit must come back as EFBIG (then "Disk full"), not end the
// process by the signal.
void ignore_file_size_signal() {
  static bool done = false;
  if (done) return;
  done = true;
  struct sigaction current {};
  if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    signal(SIGXFSZ, SIG_IGN);
  }
}

// Reads up to count bytes at the offset, stopping early only at the end of the file: the
// number read, or -errno.
ssize_t read_fully(int fd, void* buffer, std::size_t count, off_t offset) {
  disk::Disk& d = disk::current();
  std::size_t have = 0;
  while (have < count) {
    const ssize_t n = d.pread(fd, static_cast<unsigned char*>(buffer) + have, count - have,
                              offset + static_cast<off_t>(have));
    if (n < 0) return n;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(have);
}

off_t window_end(const OpenFile& file) {
  return file.start + static_cast<off_t>(file.length);
}

bool dirty(const OpenFile& file) {
  return file.dirty_to > file.dirty_from;
}

// Writes the window's newer bytes to the file; a short write is "Disk full".
void write_out(OpenFile& file, const std::source_location& where) {
  if (!dirty(file)) return;
  forget_kept_bytes_of(file);
  const std::size_t count = file.dirty_to - file.dirty_from;
  const off_t offset = file.start + static_cast<off_t>(file.dirty_from);
  const ssize_t n =
      disk::current().pwrite(file.fd, file.window.get() + file.dirty_from, count, offset);
  if (n < 0) {
    file.dirty_from = file.dirty_to = 0;  // reported once; the run ends
    fail(transfer_error(n), where);
  }
  file.dirty_from += static_cast<std::size_t>(n);
  if (static_cast<std::size_t>(n) < count) {
    file.dirty_from = file.dirty_to = 0;
    fail(error::disk_full, where);
  }
  file.dirty_from = file.dirty_to = 0;
}

// Before the host file is read another way: every window's newer bytes of it on the file.
void write_out_host_file(dev_t device, ino_t inode, const std::source_location& where) {
  for (auto& entry : table) {
    if (entry && entry->device == device && entry->inode == inode) write_out(*entry, where);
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
bool stays_in_window(const OpenFile& file, off_t offset, std::size_t count) {
  return file.loaded && file.flags != O_RDONLY && offset >= file.start &&
         offset + static_cast<off_t>(count) <= window_end(file);
}

// Makes the window cover the offset: one read of up to kWindow bytes from there.
void load(OpenFile& file, off_t offset, const std::source_location& where) {
  write_out_host_file(file.device, file.inode, where);
  disk::Disk& d = disk::current();
  struct stat facts;
  const int known = d.fstat(file.fd, &facts);
  if (known < 0) fail(transfer_error(known), where);
  file.size = facts.st_size;
  file.start = offset;
  const off_t left = file.size > offset ? file.size - offset : 0;
  const std::size_t span = static_cast<std::size_t>(std::min<off_t>(left, kWindow));
  if (span > file.capacity) {
    file.window = std::make_unique_for_overwrite<unsigned char[]>(span);
    file.bytes = file.window.get();
    file.capacity = span;
  }
  file.length = span;
  const ssize_t have = read_fully(file.fd, file.window.get(), span, offset);
  if (have < 0) {
    file.loaded = false;
    file.length = 0;
    fail(transfer_error(have), where);
  }
  // Shorter than it was: the rest reads as zero.
  if (const auto got = static_cast<std::size_t>(have); got < span) {
    std::memset(file.window.get() + got, 0, span - got);
  }
  file.loaded = true;
}

// Whether the bytes [offset, offset + count) that lie before the end are in the window.
bool covered(const OpenFile& file, off_t offset, off_t count) {
  const off_t end = std::min(offset + count, file.size);
  return file.loaded && offset >= file.start && end <= window_end(file);
}

// Keeps one entry's window and length true to bytes just written at the offset.
void note_write(OpenFile& file, off_t offset, std::string_view bytes) {
  const off_t written = static_cast<off_t>(bytes.size());
  if (file.loaded) {
    const off_t from = std::max(offset, file.start);
    const off_t to = std::min(offset + written, window_end(file));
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

}  // namespace

namespace detail {
std::array<Window*, 256> windows{};
}  // namespace detail

void open_binary(std::string_view name, int file_number, std::source_location where) {
  check_break();
  write_out_all(where);
  if (name.empty()) fail(error::bad_file_name_or_number, where);
  const dos::Name parsed = dos::parse_name(name);
  // Another drive is only found missing when the name is qualified, after the number checks;
  // its name's form is checked first, as if it were on C:.
  const bool other_drive = parsed.error == error::device_unavailable && !parsed.device;
  if (other_drive) {
    const int form = dos::parse_name("C:" + std::string(name.substr(2))).error;
    if (form != 0) fail(form, where);
  } else if (parsed.error != 0 && !parsed.device) {
    fail(parsed.error, where);
  }
  if (file_number < 1 || file_number > 255) fail(error::bad_file_name_or_number, where);
  if (table[file_number]) fail(error::file_already_open, where);
  if (parsed.device) fail(error::device_unavailable, where);
  if (other_drive) fail(error::device_unavailable, where);
  ignore_file_size_signal();

  const drive::Place place = drive::find(parsed);
  if (place.error != 0) fail(place.error, where);
  disk::Disk& d = disk::current();
  if (!place.exists) {
    const int made = drive::open(place, O_CREAT | O_EXCL | O_WRONLY | O_NOCTTY, 0666);
    if (made < 0 && made != -EEXIST) {
      fail(made == -ENOSPC || made == -EDQUOT ? error::too_many_files : open_error(made), where);
    }
    if (made >= 0 && d.close(made) < 0) fail(error::path_file_access_error, where);
  }

  // What the name is, before any access is asked for: only a regular file is opened, and
  // one without a write permission bit is read-only for every user, the superuser too.
  const int probe = drive::open(place, O_PATH);
  if (probe < 0) fail(open_error(probe), where);
  struct stat facts;
  const int known = d.fstat(probe, &facts);
  d.close(probe);
  if (known < 0) fail(error::path_file_access_error, where);
  if (!S_ISREG(facts.st_mode)) fail(error::path_file_access_error, where);
  const bool read_only = (facts.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;

  int fd = -EACCES;
  int granted = 0;
  for (int access : {O_RDWR, O_WRONLY, O_RDONLY}) {
    if (read_only && access != O_RDONLY) continue;
    fd = drive::open(place, access | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
      granted = access;
      break;
    }
    if (fd != -EACCES && fd != -EPERM && fd != -ETXTBSY && fd != -EROFS) break;
  }
  if (fd < 0) fail(open_error(fd), where);
  if (d.fstat(fd, &facts) < 0 || !S_ISREG(facts.st_mode)) {  // changed under us
    d.close(fd);
    fail(error::path_file_access_error, where);
  }

  auto file = std::make_unique<OpenFile>();
  file->fd = fd;
  file->flags = granted;
  file->qualified = parsed.qualified;
  file->device = facts.st_dev;
  file->inode = facts.st_ino;
  file->size = facts.st_size;
  for (auto& entry : table) {
    if (entry && entry->device == file->device && entry->inode == file->inode) {
      entry->shared = file->shared = true;
      entry->writes_stay = false;  // each write must reach the other number's window too
    }
  }
  file->writes_stay = granted != O_RDONLY && !file->shared;
  if (kept.device == facts.st_dev && kept.inode == facts.st_ino) {
    if (kept_bytes_are(facts)) {
      file->window = std::move(kept.bytes);
      file->bytes = file->window.get();
      file->capacity = kept.capacity;
      file->start = 0;
      file->length = static_cast<std::size_t>(facts.st_size);
      file->loaded = true;
    }
    kept.bytes.reset();  // adopted, or no longer the file's
  }
  detail::windows[file_number] = file.get();
  table[file_number] = std::move(file);
}

namespace detail {

Text read_at_outside(int file_number, std::int32_t position, int count,
                     const std::source_location& where) {
  if (position < 1) fail(error::bad_record_number, where);
  OpenFile& file = open_file(file_number, where);
  if (count <= 0) return Text();
  const off_t offset = position - 1;
  const off_t wanted = count;
  if (!covered(file, offset, wanted)) {
    load(file, offset, where);
  }
  Text result(static_cast<std::size_t>(count), '\0');
  const off_t end = std::min(offset + wanted, file.size);
  const off_t cached_end = std::min(end, window_end(file));
  if (cached_end > offset) {
    std::memcpy(result.data(), file.window.get() + (offset - file.start),
                static_cast<std::size_t>(cached_end - offset));
  }
  // Only a count larger than the window reaches past it: the rest straight from the file.
  if (const off_t at = std::max(cached_end, offset); at < end) {
    const ssize_t n =
        read_fully(file.fd, result.data() + (at - offset), static_cast<std::size_t>(end - at), at);
    if (n < 0) fail(transfer_error(n), where);
  }
  return result;
}

void write_at_outside(int file_number, std::int32_t position, std::string_view text,
                      const std::source_location& where) {
  if (position < 1) fail(error::bad_record_number, where);
  OpenFile& file = open_file(file_number, where);
  if (text.empty()) return;
  const off_t offset = position - 1;
  if (stays_in_window(file, offset, text.size())) {
    const auto at = static_cast<std::size_t>(offset - file.start);
    if (!file.shared) {
      note_write(file, offset, text);
    } else {
      for (auto& entry : table) {
        if (entry && entry->device == file.device && entry->inode == file.inode) {
          note_write(*entry, offset, text);
        }
      }
    }
    mark_dirty(file, at, text.size());
    return;
  }
  forget_kept_bytes_of(file);
  const ssize_t n = disk::current().pwrite(file.fd, text.data(), text.size(), offset);
  if (n < 0) fail(transfer_error(n), where);
  // Every number on this host file sees what was written, also the part of a short write.
  const std::string_view written = text.substr(0, static_cast<std::size_t>(n));
  for (auto& entry : table) {
    if (entry && entry->device == file.device && entry->inode == file.inode) {
      note_write(*entry, offset, written);
    }
  }
  if (static_cast<std::size_t>(n) < text.size()) fail(error::disk_full, where);
}

std::int32_t find_byte_outside(int file_number, std::int32_t from, std::int32_t bound,
                               unsigned char value, const std::source_location& where) {
  if (from < 1) fail(error::bad_record_number, where);
  OpenFile& file = open_file(file_number, where);
  off_t offset = from - 1;
  const off_t last = bound - 1;  // the last offset looked at
  while (offset <= last) {
    if (!covered(file, offset, 1)) load(file, offset, where);
    if (offset >= file.size) return value == 0 ? static_cast<std::int32_t>(offset + 1) : 0;
    const off_t stop = std::min({last + 1, file.size, window_end(file)});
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
  write_out_host_file(file.device, file.inode, where);
  struct stat host;
  const int known = disk::current().fstat(file.fd, &host);
  if (known < 0) fail(transfer_error(known), where);
  FileFacts facts;
  facts.exists = true;
  facts.regular = S_ISREG(host.st_mode);
  facts.size = static_cast<std::uint64_t>(host.st_size);
  facts.device = host.st_dev;
  facts.inode = host.st_ino;
  return facts;
}

void sync_file(int file_number, std::source_location where) {
  check_break();
  const OpenFile& file = open_file(file_number, where);
  write_out_host_file(file.device, file.inode, where);
  const int synced = disk::current().fsync(file.fd);
  if (synced < 0) fail(transfer_error(synced), where);
}

void close_all(std::source_location where) {
  write_out_all(where);
  bool failed = false;
  for (auto& entry : table) {
    if (!entry) continue;
    const int fd = entry->fd;
    detail::windows[&entry - table.data()] = nullptr;
    entry.reset();
    if (disk::current().close(fd) < 0) failed = true;
  }
  if (failed) fail(error::path_file_access_error, where);
}

namespace {

// The place of a DOS name opened read-only beneath the root, or -1.
int open_for_facts(std::string_view name, int flags) {
  if (name.empty()) return -1;
  const dos::Name parsed = dos::parse_name(name);
  if (parsed.error != 0) return -1;
  const drive::Place place = drive::find(parsed);
  if (place.error != 0 || !place.exists) return -1;
  const int fd = drive::open(place, flags);
  return fd < 0 ? -1 : fd;
}

}  // namespace

FileFacts look_up(std::string_view name) {
  check_break();
  write_out_all(std::source_location::current());
  FileFacts facts;
  const int fd = open_for_facts(name, O_PATH);
  if (fd < 0) return facts;
  struct stat host;
  if (disk::current().fstat(fd, &host) == 0) {
    facts.exists = true;
    facts.regular = S_ISREG(host.st_mode);
    facts.size = static_cast<std::uint64_t>(host.st_size);
    facts.device = host.st_dev;
    facts.inode = host.st_ino;
  }
  disk::current().close(fd);
  return facts;
}

bool same_file(const FileFacts& a, const FileFacts& b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  const dos::Name na = dos::parse_name(a);
  const dos::Name nb = dos::parse_name(b);
  return na.error == 0 && nb.error == 0 && na.qualified == nb.qualified;
}

bool same_bytes(std::string_view a, std::string_view b) {
  check_break();
  write_out_all(std::source_location::current());
  disk::Disk& d = disk::current();
  const int fa = open_for_facts(a, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fa < 0) return false;
  const int fb = open_for_facts(b, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fb < 0) {
    d.close(fa);
    return false;
  }
  struct stat sa;
  struct stat sb;
  bool same = d.fstat(fa, &sa) == 0 && d.fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) &&
              S_ISREG(sb.st_mode) && sa.st_size == sb.st_size;
  const auto whole_size = static_cast<std::size_t>(same ? sa.st_size : 0);
  kept.bytes.reset();
  if (same && whole_size <= kWindow) {
    // The second file whole into what the next open of it may adopt as its window.
    auto right = std::make_unique_for_overwrite<unsigned char[]>(whole_size);
    std::vector<unsigned char> left(std::min(kCompareChunk, whole_size));
    same = read_fully(fb, right.get(), whole_size, 0) == sb.st_size;
    for (std::size_t offset = 0; same && offset < whole_size; offset += left.size()) {
      check_break();
      const std::size_t want = std::min(left.size(), whole_size - offset);
      same = read_fully(fa, left.data(), want, static_cast<off_t>(offset)) ==
                 static_cast<ssize_t>(want) &&
             std::memcmp(left.data(), right.get() + offset, want) == 0;
    }
    if (same) {
      kept = KeptBytes{sb.st_dev,  sb.st_ino,        sb.st_size, sb.st_mtim,
                       sb.st_ctim, std::move(right), whole_size};
    }
  } else if (same) {
    std::vector<unsigned char> left(kCompareChunk);
    std::vector<unsigned char> right(kCompareChunk);
    off_t offset = 0;
    while (same && offset < sa.st_size) {
      check_break();
      const std::size_t want = static_cast<std::size_t>(
          std::min<off_t>(static_cast<off_t>(kCompareChunk), sa.st_size - offset));
      const auto whole = static_cast<ssize_t>(want);
      same = read_fully(fa, left.data(), want, offset) == whole &&
             read_fully(fb, right.data(), want, offset) == whole &&
             std::memcmp(left.data(), right.data(), want) == 0;
      offset += static_cast<off_t>(want);
    }
  }
  d.close(fa);
  d.close(fb);
  return same;
}

bool remove_if_still_empty(std::string_view name, const FileFacts& file) {
  const dos::Name parsed = dos::parse_name(name);
  if (name.empty() || parsed.error != 0 || !file.exists) return false;
  const drive::Place place = drive::find(parsed);
  if (place.error != 0 || !place.exists) return false;
  struct stat now;
  if (disk::current().fstatat(place.folder_fd, place.host_name.c_str(), &now,
                              AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  const bool still_it = S_ISREG(now.st_mode) && now.st_size == 0 && now.st_dev == file.device &&
                        now.st_ino == file.inode;
  return still_it && disk::current().unlinkat(place.folder_fd, place.host_name.c_str(), 0) == 0;
}

void write_out_files_from_signal() noexcept {
  for (const auto& entry : table) {
    OpenFile* const file = entry.get();
    if (file == nullptr || file->dirty_to <= file->dirty_from) continue;
    std::size_t at = file->dirty_from;
    while (at < file->dirty_to) {
      const ssize_t n = ::pwrite(file->fd, file->window.get() + at, file->dirty_to - at,
                                 file->start + static_cast<off_t>(at));
      if (n <= 0 && errno != EINTR) break;
      if (n > 0) at += static_cast<std::size_t>(n);
    }
    file->dirty_from = file->dirty_to = 0;
    ::close(file->fd);
  }
}

}  // namespace owl
