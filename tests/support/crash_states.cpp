/*
 * Runs a program under strace and checks which file contents a crash could leave behind at each
 * recorded step. The trace text is parsed into calls, and Replay turns those calls into changes on
 * numbered files and their names, following descriptors per process. check_every_state then walks
 * the changes a second time, holding apart what a sync has made durable from what is still
 * pending, and builds disk states from subsets of the pending pieces. Each built state goes to the
 * caller's promise together with the output shown so far. A successful call in the folder that the
 * model cannot represent mostly ends the replay with an exception, so that a verdict does not rest
 * on a guess.
 */
#include "tests/support/crash_states.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tests/support/temp_files.h"

namespace owl::testing::crash {
namespace {

namespace fs = std::filesystem;

// Callers rely on this never returning: several use an iterator or index right after the check
// that leads here. The trace line is cut to 400 characters to keep the message readable.
[[noreturn]] void refuse(const std::string& why, const std::string& line) {
  throw std::runtime_error(why + ": " + line.substr(0, 400));
}

// ---- The trace's text: strace -xx writes every string and path as \xNN escapes.

// Decodes a quoted string or a path whose escapes start at `at`; stops at `end_char`.
std::string decode(std::string_view text, std::size_t& at, char end_char) {
  std::string out;
  while (at < text.size() && text[at] != end_char) {
    if (text[at] == '\\' && at + 1 < text.size()) {
      const char kind = text[at + 1];
      if (kind == 'x' && at + 3 < text.size()) {
        out += static_cast<char>(std::stoi(std::string(text.substr(at + 2, 2)), nullptr, 16));
        at += 4;
        continue;
      }
      // Letters other than n, t and r stand for themselves, which covers an escaped quote or
      // backslash.
      const char plain = kind == 'n' ? '\n' : kind == 't' ? '\t' : kind == 'r' ? '\r' : kind;
      out += plain;
      at += 2;
      continue;
    }
    out += text[at++];
  }
  ++at;  // the end character
  return out;
}

// Whether a '<' at `at` opens the path strace gives a descriptor: it follows the number
// (or AT_FDCWD), never a blank or an operator.
bool opens_path(std::string_view text, std::size_t at) {
  return at > 0 && (std::isdigit(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == 'D');
}

// One argument or the result: its number, the path strace gave the descriptor, the string.
struct Value {
  // The undecoded text is kept because flags are tested by searching it, as Replay::has does for
  // O_CREAT or O_TRUNC.
  std::string raw;
  std::optional<long long> number;
  std::optional<std::string> path;   // <...> after a descriptor
  bool deleted = false;              // "(deleted)" after the path
  std::vector<std::string> strings;  // every quoted string in it
  bool cut = false;                  // a string strace cut short
};

// Reads the leading number first and then scans the rest for one path and any number of strings.
// The text 3</tmp/a> gives number 3 and path /tmp/a; an iovec list gives no number and one string
// per buffer.
Value parse_value(std::string_view raw) {
  Value value;
  value.raw = std::string(raw);
  std::size_t at = 0;
  while (at < raw.size() && raw[at] == ' ') ++at;
  if (at < raw.size() && (raw[at] == '-' || std::isdigit(static_cast<unsigned char>(raw[at])))) {
    std::size_t used = 0;
    try {
      // Base 0 lets the prefix choose the base, so 0x10 reads as 16 and 0644 as octal. If the
      // conversion throws, `used` stays 0 and the number stays empty.
      value.number = std::stoll(std::string(raw.substr(at)), &used, 0);
    } catch (const std::exception&) {
    }
    at += used;
  } else if (raw.substr(at).starts_with("AT_FDCWD")) {
    // AT_FDCWD has the value -100 on Linux. Skipping its 8 letters puts the scan on the '<' that
    // may follow, which opens_path accepts because of the D before it.
    value.number = -100;
    at += 8;
  }
  for (; at < raw.size(); ++at) {
    if (raw[at] == '<' && !value.path && opens_path(raw, at)) {
      ++at;
      value.path = decode(raw, at, '>');
      if (raw.substr(at).starts_with("(deleted)")) value.deleted = true;
      // decode has already gone past the end character, and the loop adds one more, so one step
      // back is needed to not skip a character. The same holds after a quoted string.
      --at;
    } else if (raw[at] == '"') {
      ++at;
      value.strings.push_back(decode(raw, at, '"'));
      if (raw.substr(at).starts_with("...")) value.cut = true;
      --at;
    }
  }
  return value;
}

// A call line split: pid, name, arguments, result.
struct Line {
  int pid = 0;
  std::string name;
  std::vector<Value> args;
  Value result;
  bool failed = false;
  std::string text;
};

// Splits the arguments at the commas outside strings, paths and brackets.
std::vector<std::string_view> split_args(std::string_view args) {
  std::vector<std::string_view> out;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const char c = args[i];
    if (c == '"' || (c == '<' && opens_path(args, i))) {
      const char end = c == '"' ? '"' : '>';
      for (++i; i < args.size() && args[i] != end; ++i) {
        // An escaped character is stepped over, so an escaped quote does not end the string.
        if (args[i] == '\\') ++i;
      }
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      out.push_back(args.substr(start, i - start));
      start = i + 1;
    }
  }
  // Without this check an empty argument list, as in sync(), would yield one empty argument
  // instead of none.
  if (start < args.size()) out.push_back(args.substr(start));
  return out;
}

// A decoded, shortened form of the trace line for reports.
std::string readable(std::string_view line) {
  std::string out;
  // The limit is on the output, not the input: with -xx each byte takes four characters in the
  // trace, so 200 shown characters can stand for 800 of the line.
  for (std::size_t at = 0; at < line.size() && out.size() < 200;) {
    if (line.substr(at).starts_with("\\x") && at + 3 < line.size()) {
      const char c = static_cast<char>(std::stoi(std::string(line.substr(at + 2, 2)), nullptr, 16));
      // Bytes outside printable ASCII become dots, which keeps reports on one line.
      out += (c >= 32 && c < 127) ? c : '.';
      at += 4;
    } else {
      out += line[at++];
    }
  }
  return out;
}

// Expects the pid, a single blank and the whole call with its result. Returns nothing for a line
// that is not a finished call, and the caller then skips it.
std::optional<Line> parse_line(const std::string& whole) {
  Line line;
  std::istringstream words(whole);
  words >> line.pid;
  std::size_t at = whole.find(' ');
  if (at == std::string::npos) return std::nullopt;
  const std::string_view rest = std::string_view(whole).substr(at + 1);
  const std::size_t open = rest.find('(');
  // Lines that begin with --- report signals and those with +++ report exits; neither is a call,
  // even if it holds a bracket.
  if (open == std::string::npos || rest.starts_with("---") || rest.starts_with("+++")) {
    return std::nullopt;
  }
  line.name = std::string(rest.substr(0, open));
  // The closing bracket of the arguments: the last ") = " outside strings.
  std::size_t close = std::string::npos;
  int depth = 0;
  for (std::size_t i = open; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '"' || (c == '<' && opens_path(rest, i))) {
      const char end = c == '"' ? '"' : '>';
      for (++i; i < rest.size() && rest[i] != end; ++i) {
        if (rest[i] == '\\') ++i;
      }
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      close = i;
      break;
    }
  }
  if (close == std::string::npos) return std::nullopt;
  for (const std::string_view arg : split_args(rest.substr(open + 1, close - open - 1))) {
    line.args.push_back(parse_value(arg));
  }
  // The search starts at the closing bracket, so an '=' among the arguments, as in iov_len=3, is
  // not taken for the one before the result.
  const std::size_t equals = rest.find('=', close);
  if (equals == std::string::npos) return std::nullopt;
  line.result = parse_value(rest.substr(equals + 1));
  // A result without a number, such as a question mark, counts as failed just like -1. Past this
  // test dispatch may therefore read the result's number without checking it.
  line.failed = !line.result.number || *line.result.number < 0;
  line.text = readable(whole);
  return line;
}

// ---- The replay: descriptors per process, the folder's current names and bytes.

struct Descriptor {
  // An index into data_ and Recording::contents, not a name, so the descriptor still means the
  // same file after a rename or an unlink.
  int file = -1;  // -1: the folder itself
  std::uint64_t position = 0;
  bool close_on_exec = false;
  bool append = false;
};

// Keeps the folder as the running program sees it and notes on each call what it changed. The
// recording's own contents stay as they were before the run; only data_ moves on. Lines must be
// taken in trace order, and finish must come after the last one to fill in the end state.
class Replay {
 public:
  Replay(const fs::path& folder, Recording& recording) : folder_(folder.string()), r_(recording) {
    current_ = recording.names;
    data_ = recording.contents;
  }

  // Sets up call_ and line_ for the helpers below; both point to objects that live only as long as
  // this one take.
  void take(const Line& line) {
    Call call;
    call.pid = line.pid;
    call.text = line.text;
    call_ = &call;
    in_folder_ = false;
    line_ = &line;
    // A failed call is taken to have changed nothing, so it is neither replayed nor recorded.
    if (!line.failed) dispatch(line);
    call.in_folder = in_folder_;
    // Calls that neither touch the folder nor show output are dropped, so the call numbers in a
    // verdict count recorded calls and not lines of the trace.
    if (call.in_folder || !call.shown.empty()) r_.calls.push_back(std::move(call));
  }

  void finish() {
    // Names that share a file each get the same bytes here.
    for (const auto& [name, file] : current_) r_.end[name] = data_[static_cast<std::size_t>(file)];
  }

 private:
  using Table = std::map<int, Descriptor>;

  // The entry of the folder that a path names: "." for the folder, "" outside it.
  std::string entry_of(const std::string& path) const {
    if (path == folder_) return ".";
    // The slash in the prefix matters: with the folder /tmp/a, the path /tmp/ab/x must not count
    // as inside.
    if (!path.starts_with(folder_ + "/")) return "";
    std::string entry = path.substr(folder_.size() + 1);
    if (entry.find('/') != std::string::npos) refuse("a subfolder is not modelled", line_->text);
    return entry;
  }

  // The entry a (directory descriptor, name) pair names; "" outside the folder.
  std::string entry_at(const Value& dir, const Value& name) const {
    if (name.strings.empty()) return "";
    const std::string& text = name.strings[0];
    // A relative name is joined to the path strace printed for the directory descriptor. Without
    // such a path the base is empty and the result falls outside the folder, unless the folder is
    // the root.
    const std::string base = dir.path.value_or("");
    const std::string whole = text.starts_with("/") ? text : base + "/" + text;
    std::string entry = entry_of(whole);
    if (entry.starts_with("./")) entry = entry.substr(2);
    return entry;
  }

  // The descriptor's entry in the process's table when it lies in the folder.
  Descriptor* descriptor(int pid, const Value& fd) {
    if (!fd.number || !fd.path) return nullptr;
    if (entry_of(*fd.path).empty()) return nullptr;
    Table& table = tables_[pid];
    const auto found = table.find(static_cast<int>(*fd.number));
    if (found != table.end()) return &found->second;
    // A descriptor inherited before the trace saw it: known by its name.
    const std::string entry = entry_of(*fd.path);
    Descriptor made;
    if (entry != ".") {
      const auto named = current_.find(entry);
      // A descriptor first seen here can only be matched by name, so a deleted file or a name the
      // model lacks leaves nothing to match it with.
      if (named == current_.end() || fd.deleted) refuse("an unknown descriptor", line_->text);
      made.file = named->second;
    }
    return &(table[static_cast<int>(*fd.number)] = made);
  }

  // The file of an entry that must exist.
  int known(const std::string& entry) const {
    const auto named = current_.find(entry);
    if (named == current_.end()) refuse("an entry the model does not know", line_->text);
    return named->second;
  }

  // Both lists grow together so that one index serves for both. The entry in contents stays empty,
  // as the file did not exist before the run.
  int new_file() {
    data_.emplace_back();
    r_.contents.emplace_back();
    return static_cast<int>(data_.size()) - 1;
  }

  // Applies one change to the live view and then stores it in the current call, which is where
  // check_every_state reads it. Every change must go through here, or the two views drift apart.
  void change(Change c) {
    std::string& bytes = c.file >= 0 ? data_[static_cast<std::size_t>(c.file)] : scratch_;
    switch (c.kind) {
      case Change::Kind::write:
        // A write past the end leaves a gap of zeros: 2 bytes at offset 5 of a 3-byte file make it
        // 7 long, with zeros at 3 and 4.
        if (bytes.size() < c.offset + c.bytes.size()) bytes.resize(c.offset + c.bytes.size());
        bytes.replace(c.offset, c.bytes.size(), c.bytes);
        break;
      case Change::Kind::set_length:
        bytes.resize(c.offset);
        break;
      case Change::Kind::link:
        current_[c.name] = c.file;
        break;
      case Change::Kind::unlink:
        current_.erase(c.name);
        break;
      case Change::Kind::rename:
        current_[c.to] = c.file;
        current_.erase(c.name);
        break;
      // Syncs alter nothing the running program can see. They are recorded because they decide
      // what survives a crash.
      default:
        break;
    }
    call_->changes.push_back(std::move(c));
  }

  void write_bytes(Descriptor& d, std::string bytes, std::optional<std::uint64_t> offset) {
    if (d.file < 0) refuse("a write to the folder", line_->text);
    const std::uint64_t at = offset     ? *offset
                             : d.append ? data_[static_cast<std::size_t>(d.file)].size()
                                        : d.position;
    // Only a write without an offset of its own moves the position: 4 bytes written at position 10
    // leave it at 14, while the same bytes through pwrite64 leave it at 10.
    if (!offset) d.position = at + bytes.size();
    Change c;
    c.kind = Change::Kind::write;
    c.file = d.file;
    c.offset = at;
    c.bytes = std::move(bytes);
    change(std::move(c));
  }

  // A plain substring test, so a word also matches longer names that contain it. Callers have to
  // order their tests with that in mind.
  static bool has(const Value& v, std::string_view word) {
    return v.raw.find(word) != std::string::npos;
  }

  // Takes the entry from the path strace gave the returned descriptor rather than from the
  // argument, so relative names need no resolving here. `flags` is null for creat, which has none
  // and is treated as creating and truncating.
  void open(const Line& line, const Value* flags) {
    const Value& result = line.result;
    const int fd = static_cast<int>(*result.number);
    Table& table = tables_[line.pid];
    // The kernel reuses numbers, so whatever the table still holds under this one is stale, even
    // when the new file lies outside the folder.
    table.erase(fd);
    if (!result.path) return;
    const std::string entry = entry_of(*result.path);
    if (entry.empty()) return;
    in_folder_ = true;
    Descriptor d;
    d.close_on_exec = flags != nullptr && has(*flags, "O_CLOEXEC");
    d.append = flags != nullptr && has(*flags, "O_APPEND");
    const bool creat = line.name == "creat";
    if (flags != nullptr && has(*flags, "O_TMPFILE")) {
      // The file has bytes but no name yet, so no link change is recorded. It can appear in a
      // crash state only after a later link names it.
      d.file = new_file();
    } else if (entry != ".") {
      const auto named = current_.find(entry);
      if (named != current_.end()) {
        d.file = named->second;
        if (creat || (flags != nullptr && has(*flags, "O_TRUNC"))) {
          // Truncation is a pending change like any other: after a crash the file may be empty or
          // still hold its old bytes.
          change({Change::Kind::set_length, d.file, 0, {}, {}, {}});
        }
      } else {
        if (!creat && (flags == nullptr || !has(*flags, "O_CREAT"))) {
          refuse("a file opened that the model does not know", line.text);
        }
        d.file = new_file();
        // Creating a file is recorded as a link of its name, which stays pending until the folder
        // itself is synced.
        change({Change::Kind::link, d.file, 0, {}, entry, {}});
      }
    }
    table[fd] = d;
  }

  // Is called only for calls that succeeded. Each branch sets in_folder_ once it knows the folder
  // is concerned; a name missing here is ignored, so a call that can change files needs both a
  // branch here and a place in trace_command's list.
  void dispatch(const Line& line) {
    const std::string& n = line.name;
    const auto& a = line.args;
    const auto arg = [&](std::size_t i) -> const Value& {
      if (i >= a.size()) refuse("too few arguments", line.text);
      return a[i];
    };
    const int pid = line.pid;
    if (n == "open" || n == "creat") {
      open(line, n == "open" ? &arg(1) : nullptr);
    } else if (n == "openat" || n == "openat2") {
      open(line, &arg(2));
    } else if (n == "write" || n == "pwrite64" || n == "writev" || n == "pwritev" ||
               n == "pwritev2") {
      const bool vector = n.find('v') != std::string::npos && n != "pwrite64";
      const auto count = static_cast<std::size_t>(*line.result.number);
      std::string bytes;
      // A vectored write carries one string per buffer; joined in order they are the bytes
      // written.
      for (const std::string& s : arg(1).strings) bytes += s;
      Descriptor* d = descriptor(pid, arg(0));
      if (d == nullptr) {
        // Bytes written to a descriptor outside the folder count as output shown to the user, cut
        // to what the call really wrote.
        call_->shown += bytes.substr(0, count);
        return;
      }
      in_folder_ = true;
      // The result may be smaller than the buffer, but not larger than the bytes the trace holds.
      // Guessing the rest would make the later states wrong.
      if (arg(1).cut || bytes.size() < count) refuse("bytes cut short in the trace", line.text);
      std::optional<std::uint64_t> offset;
      if (n == "pwrite64") offset = static_cast<std::uint64_t>(*arg(3).number);
      if (vector && n != "writev") offset = static_cast<std::uint64_t>(*arg(3).number);
      write_bytes(*d, bytes.substr(0, count), offset);
    } else if (n == "copy_file_range" || n == "sendfile") {
      const bool range = n == "copy_file_range";
      Descriptor* out = descriptor(pid, arg(range ? 2 : 0));
      Descriptor* in = descriptor(pid, arg(range ? 0 : 1));
      if (out == nullptr && in == nullptr) return;
      in_folder_ = true;
      if (out == nullptr) return;  // the folder's bytes read out: nothing changes
      // The trace shows no data for these calls, so the bytes have to come from a file the model
      // already holds.
      if (in == nullptr || in->file < 0) refuse("a copy from outside the folder", line.text);
      const auto count = static_cast<std::size_t>(*line.result.number);
      const Value& in_at = arg(range ? 1 : 2);
      std::uint64_t from = in->position;
      // The source offset is either a plain number or the first number in brackets, and then the
      // descriptor's position stays put. With no offset given, the copy reads from the position
      // and moves it on.
      if (in_at.number) {
        from = static_cast<std::uint64_t>(*in_at.number);
      } else if (in_at.raw.find('[') != std::string::npos) {
        from = std::stoull(in_at.raw.substr(in_at.raw.find('[') + 1));
      } else {
        in->position += count;
      }
      std::optional<std::uint64_t> to;
      if (range) {
        const Value& out_at = arg(3);
        if (out_at.raw.find('[') != std::string::npos) {
          to = std::stoull(out_at.raw.substr(out_at.raw.find('[') + 1));
        }
      }
      write_bytes(*out, data_[static_cast<std::size_t>(in->file)].substr(from, count), to);
    } else if (n == "ioctl") {
      Descriptor* out = descriptor(pid, arg(0));
      if (out == nullptr) return;
      in_folder_ = true;
      // These names must be tested first, because FICLONE is contained in FICLONERANGE and the
      // shorter test would accept it.
      if (has(arg(1), "FICLONERANGE") || has(arg(1), "FIDEDUPERANGE")) {
        refuse("a ranged clone is not modelled", line.text);
      }
      if (!has(arg(1), "FICLONE")) return;
      // The source is looked up by its number alone, so it has to be in the table already; a
      // descriptor outside the folder never is.
      const auto source = tables_[pid].find(static_cast<int>(*arg(2).number));
      if (source == tables_[pid].end() || source->second.file < 0) {
        refuse("a clone from outside the folder", line.text);
      }
      // The bytes are copied before the target is cut to zero. Cutting and writing are two
      // changes, so a crash state may hold the emptied target without its new bytes.
      const std::string bytes = data_[static_cast<std::size_t>(source->second.file)];
      change({Change::Kind::set_length, out->file, 0, {}, {}, {}});
      write_bytes(*out, bytes, 0);
    } else if (n == "ftruncate" || n == "truncate") {
      int file = -1;
      if (n == "ftruncate") {
        Descriptor* d = descriptor(pid, arg(0));
        if (d == nullptr) return;
        file = d->file;
      } else {
        const std::string entry = entry_of(arg(0).strings.empty() ? "" : arg(0).strings[0]);
        if (entry.empty()) return;
        file = known(entry);
      }
      in_folder_ = true;
      change(
          {Change::Kind::set_length, file, static_cast<std::uint64_t>(*arg(1).number), {}, {}, {}});
    } else if (n == "fallocate") {
      if (descriptor(pid, arg(0)) != nullptr) refuse("fallocate is not modelled", line.text);
    } else if (n == "fsync" || n == "fdatasync") {
      Descriptor* d = descriptor(pid, arg(0));
      if (d == nullptr) return;
      in_folder_ = true;
      // Syncing the folder's own descriptor makes names durable, syncing a file's makes its bytes
      // durable. Neither does the work of the other.
      change({d->file < 0 ? Change::Kind::sync_folder : Change::Kind::sync_file,
              d->file,
              0,
              {},
              {},
              {}});
    } else if (n == "sync_file_range") {
      // Starts a write-out, promises nothing: the bytes stay unsynced.
      if (descriptor(pid, arg(0)) != nullptr) in_folder_ = true;
    } else if (n == "sync" || n == "syncfs") {
      in_folder_ = true;
      change({Change::Kind::sync_all, -1, 0, {}, {}, {}});
    } else if (n == "link" || n == "linkat") {
      const bool at = n == "linkat";
      // link, rename and unlink carry no directory descriptor, so a relative name is read against
      // the folder. traced_run starts the program there.
      const Value cwd = parse_value("AT_FDCWD<" + folder_ + ">");
      const Value& old_dir = at ? arg(0) : cwd;
      const Value& old_name = arg(at ? 1 : 0);
      const Value& new_dir = at ? arg(2) : cwd;
      const Value& new_name = arg(at ? 3 : 1);
      const std::string entry = entry_at(new_dir, new_name);
      if (entry.empty()) return;
      in_folder_ = true;
      int file = -1;
      const std::string& from = old_name.strings.empty() ? "" : old_name.strings[0];
      // A file without a name is linked through its descriptor: for /proc/self/fd/7 the number 7
      // is looked up in this process's table.
      if (from.starts_with("/proc/")) {
        const std::size_t slash = from.rfind('/');
        const auto d = tables_[pid].find(std::stoi(from.substr(slash + 1)));
        if (d != tables_[pid].end()) file = d->second.file;
      } else if (from.empty()) {
        // An empty source name means the first descriptor is itself the file to link.
        if (Descriptor* d = descriptor(pid, old_dir)) file = d->file;
      } else {
        const auto named = current_.find(entry_at(old_dir, old_name));
        if (named != current_.end()) file = named->second;
      }
      if (file < 0) refuse("a link to a file the model does not know", line.text);
      change({Change::Kind::link, file, 0, {}, entry, {}});
    } else if (n == "rename" || n == "renameat" || n == "renameat2") {
      const bool at = n != "rename";
      const Value cwd = parse_value("AT_FDCWD<" + folder_ + ">");
      const std::string from = entry_at(at ? arg(0) : cwd, arg(at ? 1 : 0));
      const std::string to = entry_at(at ? arg(2) : cwd, arg(at ? 3 : 1));
      if (from.empty() && to.empty()) return;
      in_folder_ = true;
      // With only one side in the folder, a file would arrive with unknown bytes or leave the
      // model, so the replay stops.
      if (from.empty() || to.empty()) refuse("a rename across the folder's edge", line.text);
      if (n == "renameat2" && has(arg(4), "RENAME_EXCHANGE")) {
        refuse("an exchange is not modelled", line.text);
      }
      change({Change::Kind::rename, known(from), 0, {}, from, to});
    } else if (n == "unlink" || n == "unlinkat") {
      const bool at = n == "unlinkat";
      const Value cwd = parse_value("AT_FDCWD<" + folder_ + ">");
      const std::string entry = entry_at(at ? arg(0) : cwd, arg(at ? 1 : 0));
      if (entry.empty()) return;
      in_folder_ = true;
      // A directory's removal would need an entry the model never holds.
      if (at && has(arg(2), "AT_REMOVEDIR")) refuse("a subfolder is not modelled", line.text);
      change({Change::Kind::unlink, known(entry), 0, {}, entry, {}});
    } else if (n == "mkdir" || n == "mknod" || n == "mkdirat" || n == "mknodat" || n == "symlink" ||
               n == "symlinkat") {
      const Value cwd = parse_value("AT_FDCWD<" + folder_ + ">");
      const std::string entry = n == "mkdir" || n == "mknod" ? entry_at(cwd, arg(0))
                                : n == "symlink"             ? entry_at(cwd, arg(1))
                                : n == "symlinkat"           ? entry_at(arg(1), arg(2))
                                                             : entry_at(arg(0), arg(1));
      if (!entry.empty()) refuse("only plain files are modelled in the folder", line.text);
    } else if (n == "close") {
      if (descriptor(pid, arg(0)) != nullptr) in_folder_ = true;
      tables_[pid].erase(static_cast<int>(*arg(0).number));
    } else if (n == "close_range") {
      const auto first = static_cast<int>(*arg(0).number);
      // Kept wider than an int because a caller may pass the largest unsigned value, 4294967295,
      // to mean every descriptor from the first one on.
      const long long last = *arg(1).number;
      const bool mark = has(arg(2), "CLOSE_RANGE_CLOEXEC");
      Table& table = tables_[pid];
      for (auto it = table.begin(); it != table.end();) {
        if (it->first >= first && it->first <= last) {
          if (mark) {
            (it++)->second.close_on_exec = true;
          } else {
            it = table.erase(it);
          }
        } else {
          ++it;
        }
      }
    } else if (n == "dup" || n == "dup2" || n == "dup3" ||
               (n == "fcntl" && a.size() > 1 && has(a[1], "F_DUPFD"))) {
      const int made = static_cast<int>(*line.result.number);
      Table& table = tables_[pid];
      Descriptor* from = descriptor(pid, arg(0));
      table.erase(made);
      if (from == nullptr) return;
      in_folder_ = true;
      Descriptor copy = *from;
      copy.close_on_exec = n == "dup3"    ? has(arg(2), "O_CLOEXEC")
                           : n == "fcntl" ? has(arg(1), "CLOEXEC")
                                          : false;
      table[made] = copy;
    } else if (n == "fcntl") {
      if (Descriptor* d = descriptor(pid, arg(0))) {
        in_folder_ = true;
        if (has(arg(1), "F_SETFD")) d->close_on_exec = has(arg(2), "FD_CLOEXEC");
      }
    } else if (n == "lseek") {
      if (Descriptor* d = descriptor(pid, arg(0))) {
        in_folder_ = true;
        // The result of lseek is the new absolute offset, so the way the move was asked for does
        // not matter.
        d->position = static_cast<std::uint64_t>(*line.result.number);
      }
    } else if (n == "read") {
      if (Descriptor* d = descriptor(pid, arg(0))) {
        in_folder_ = true;
        d->position += static_cast<std::uint64_t>(*line.result.number);
      }
    } else if (n == "clone" || n == "clone3" || n == "fork" || n == "vfork") {
      const int child = static_cast<int>(*line.result.number);
      Table inherited = tables_[pid];
      // The child's first calls can stand in the trace before the line where the parent's clone
      // returns. What the child has already opened therefore wins over the inherited entry with
      // the same number.
      for (const auto& [fd, d] : tables_[child]) inherited[fd] = d;
      tables_[child] = inherited;
    } else if (n == "execve" || n == "execveat") {
      Table& table = tables_[pid];
      // Only an exec that succeeded gets here, which is when the marked descriptors close. Keeping
      // them would let stale numbers stand for files.
      std::erase_if(table, [](const auto& entry) { return entry.second.close_on_exec; });
    }
  }

  std::string folder_;
  Recording& r_;
  // Name to file index; two names with the same index are hard links to one file.
  std::map<std::string, int> current_;
  std::vector<std::string> data_;
  std::map<int, Table> tables_;
  // Stands in for the bytes of a change that has no file, such as a sync of the folder, so that
  // change need not test for it.
  std::string scratch_;
  Call* call_ = nullptr;
  const Line* line_ = nullptr;
  bool in_folder_ = false;
};

// ---- The crash states.

// A piece of a file's unsynced change: bytes at an offset, or a new length.
struct Piece {
  bool length = false;
  bool extend = false;  // a write past the end: the length grows to `at`
  std::uint64_t at = 0;
  std::string_view bytes;
};

// `durable` is what surely survives a crash, and `pending` holds the later changes in the order
// they were made.
struct FileModel {
  std::string durable;
  std::vector<Piece> pending;
  // Tells whether a write goes past the end. The durable size would not do, because earlier
  // pending writes may have grown the file.
  std::uint64_t size = 0;  // as the run sees it now
};

struct EntryChange {
  Change::Kind kind;
  int file;
  std::string name;
  std::string to;
};

// The file's bytes with the kept pieces laid over what it had at its last sync.
void lay_over(const FileModel& model, const std::vector<bool>& kept, std::size_t first,
              std::string& out) {
  out = model.durable;
  std::uint64_t length = out.size();
  for (std::size_t i = 0; i < model.pending.size(); ++i) {
    if (!kept[first + i]) continue;
    const Piece& p = model.pending[i];
    if (p.length && p.extend) {
      length = std::max(length, p.at);
    } else if (p.length) {
      length = p.at;
      // The cut must happen at once. If abcdef is cut to 2 and then grown to 4, the result has to
      // be ab and two zeros, not the old abcd.
      if (out.size() > length) out.resize(length);
    } else {
      if (out.size() < p.at + p.bytes.size()) out.resize(p.at + p.bytes.size(), '\0');
      out.replace(p.at, p.bytes.size(), p.bytes);
    }
  }
  out.resize(length, '\0');
}

// The subsets of `bits` things to build: all, or the empty, the whole and kSampled drawn.
std::vector<std::vector<bool>> subsets(std::size_t bits, std::mt19937_64& draw, bool& sampled) {
  std::vector<std::vector<bool>> out;
  // The test on `bits` comes first, because shifting a 64-bit value by 64 or more is undefined.
  if (bits < 63 && (std::uint64_t{1} << bits) <= kExhaustive) {
    for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << bits); ++mask) {
      std::vector<bool> kept(bits);
      // Bit b of the mask decides thing b. For two things the masks 0 to 3 keep none, the first,
      // the second and both.
      for (std::size_t b = 0; b < bits; ++b) kept[b] = ((mask >> b) & 1U) != 0;
      out.push_back(std::move(kept));
    }
    return out;
  }
  // Only ever set, never cleared, so one flag can be passed for the data and for the entries and
  // the point is counted once.
  sampled = true;
  out.emplace_back(bits, false);
  out.emplace_back(bits, true);
  for (std::size_t s = 0; s < kSampled; ++s) {
    std::vector<bool> kept(bits);
    // One bit per draw from the generator the caller owns. The same seed and the same recording
    // therefore give the same subsets, and the same drawn set can come up twice.
    for (std::size_t b = 0; b < bits; ++b) kept[b] = (draw() & 1U) != 0;
    out.push_back(std::move(kept));
  }
  return out;
}

// Looks for the closest known text in a fixed order: the name's own bytes before the run, any
// other file's before the run, then its own at the end. The first match wins.
std::string describe(const State& state, const Recording& recording) {
  std::string out;
  for (const auto& [name, bytes] : state) {
    out += "    " + name + ": " + std::to_string(bytes.size()) + " bytes";
    std::string like;
    const auto own = recording.names.find(name);
    if (own != recording.names.end() &&
        recording.contents[static_cast<std::size_t>(own->second)] == bytes) {
      like = ", as it was before the run";
    }
    for (const auto& [before_name, file] : recording.names) {
      if (like.empty() && recording.contents[static_cast<std::size_t>(file)] == bytes) {
        like = ", as " + before_name + " was before the run";
      }
    }
    const auto end = recording.end.find(name);
    if (like.empty() && end != recording.end.end() && end->second == bytes) {
      like = ", as it is at the end of the run";
    }
    if (like.empty() && !bytes.empty()) {
      const auto before = recording.names.find(name);
      const std::string_view other =
          before != recording.names.end()
              ? std::string_view(recording.contents[static_cast<std::size_t>(before->second)])
          : end != recording.end.end() ? std::string_view(end->second)
                                       : std::string_view();
      // Counts the equal leading bytes, so a torn file shows where it departs: abcX against abcd
      // reports 3.
      std::size_t same = 0;
      while (same < bytes.size() && same < other.size() && bytes[same] == other[same]) ++same;
      like = ", like no whole file of the run; its first " + std::to_string(same) + " bytes as " +
             (before != recording.names.end() ? "before the run" : "at its end");
    }
    out += like + "\n";
  }
  return out.empty() ? "    (no file)\n" : out;
}

}  // namespace

// Expects `before` to hold each file's bytes from before the run. The folder is made canonical
// because its path is compared as text with the ones strace prints.
Recording read_trace(const fs::path& trace, const fs::path& folder,
                     const std::map<std::string, std::string>& before) {
  Recording recording;
  recording.folder = fs::canonical(folder);
  // Names of one inode are one file.
  std::map<ino_t, int> by_inode;
  for (const auto& [name, bytes] : before) {
    struct stat facts {};
    const bool known = ::lstat((recording.folder / name).c_str(), &facts) == 0;
    if (known && by_inode.contains(facts.st_ino)) {
      recording.names[name] = by_inode[facts.st_ino];
      continue;
    }
    recording.names[name] = static_cast<int>(recording.contents.size());
    if (known) by_inode[facts.st_ino] = recording.names[name];
    recording.contents.push_back(bytes);
  }
  Recording work = recording;
  Replay replay(recording.folder, work);
  std::ifstream in(trace);
  std::map<int, std::string> unfinished;
  for (std::string text; std::getline(in, text);) {
    const std::size_t space = text.find(' ');
    if (space == std::string::npos) continue;
    const int pid = std::atoi(text.c_str());
    // strace pads a short pid with blanks.
    const std::size_t call_at = text.find_first_not_of(' ', space);
    if (call_at == std::string::npos) continue;
    const std::string rest = text.substr(call_at);
    if (rest.ends_with("<unfinished ...>")) {
      // A call interrupted by another process comes in two lines, such as write(1, "x", 1
      // <unfinished ...> and later <... write resumed>) = 1. The first part is kept by pid without
      // its 16-character marker, and joined where the call resumes, so it takes effect in the
      // order of completion.
      unfinished[pid] = rest.substr(0, rest.size() - 16);
      continue;
    }
    std::string whole = rest;
    if (rest.starts_with("<... ")) {
      const std::size_t resumed = rest.find(" resumed>");
      if (resumed == std::string::npos) continue;
      // The 9 skipped characters are the blank, the word resumed and the closing angle bracket;
      // what remains is the rest of the arguments and the result.
      whole = unfinished[pid] + rest.substr(resumed + 9);
      unfinished.erase(pid);
    }
    // The pid is put back with exactly one blank, since parse_line takes everything after the
    // first blank as the call.
    if (const std::optional<Line> line = parse_line(std::to_string(pid) + " " + whole)) {
      replay.take(*line);
    }
  }
  replay.finish();
  return work;
}

// The parser depends on these options: -f puts the pid in front, -y gives the paths that tell the
// folder's descriptors apart, and -xx escapes the strings. A string longer than the -s limit is
// cut, and such a write into the folder is refused.
std::vector<std::string> trace_command(const fs::path& trace) {
  return {"strace",
          "-f",
          "-qq",
          "-y",
          "-xx",
          "-s",
          "4194304",
          "-o",
          trace.string(),
          "-e",
          "trace=open,openat,openat2,creat,write,writev,pwrite64,pwritev,pwritev2,"
          "copy_file_range,sendfile,ioctl,ftruncate,truncate,fallocate,fsync,fdatasync,"
          "sync_file_range,sync,syncfs,link,linkat,rename,renameat,renameat2,unlink,unlinkat,mkdir,"
          "mkdirat,symlink,"
          "symlinkat,mknod,mknodat,close,close_range,dup,dup2,dup3,fcntl,lseek,read,clone,clone3,"
          "fork,vfork,execve,execveat"};
}

TracedRun traced_run(const Launch& launch) {
  std::map<std::string, std::string> before;
  // Read before the program starts, because these bytes are the durable state every later crash
  // state builds on.
  for (const auto& entry : fs::directory_iterator(launch.cwd)) {
    if (entry.is_regular_file()) before[entry.path().filename().string()] = read_file(entry.path());
  }
  // The trace lies beside the folder, not in it, so writing it does not alter the directory under
  // test.
  const fs::path trace = launch.cwd.parent_path() / (launch.cwd.filename().string() + ".trace");
  Launch traced = launch;
  traced.argv = trace_command(trace);
  traced.argv.insert(traced.argv.end(), launch.argv.begin(), launch.argv.end());
  // The leak checker of a sanitizer build cannot run under ptrace.
  traced.env["ASAN_OPTIONS"] = "detect_leaks=0";
  TracedRun out;
  out.ran = run(traced);
  out.recording = read_trace(trace, launch.cwd, before);
  return out;
}

std::string Verdict::figures() const {
  return std::to_string(calls) + " calls, " + std::to_string(crash_points) + " crash points (" +
         std::to_string(screen_points) + " after a write to the screen), " +
         std::to_string(states) + " states (" + std::to_string(sampled_points) +
         " points sampled: the empty and whole subsets and " + std::to_string(kSampled) +
         " drawn with seed " + std::to_string(kSeed) + ")";
}

// Only the first few broken states are stored, so the count comes from broken_states and not from
// the list.
std::string Verdict::first_broken() const {
  if (broken.empty()) return "no broken state";
  const Broken& b = broken.front();
  return std::to_string(broken_states) + " broken states; the first after call " +
         std::to_string(b.call) + " `" + b.call_text + "`: " + b.why + "\n  the files:\n" + b.files;
}

// Takes every file as durable at the start and then goes through the calls, adding pending changes
// or settling them at a sync. After each call that changed something it tries the states a crash
// could leave at that moment.
Verdict check_every_state(const Recording& recording, const Promise& promise) {
  Verdict verdict;
  // contents already has a slot for each file made during the run, empty at first, so every index
  // in a change fits.
  std::vector<FileModel> files(recording.contents.size());
  for (std::size_t f = 0; f < files.size(); ++f) {
    files[f].durable = recording.contents[f];
    files[f].size = files[f].durable.size();
  }
  std::map<std::string, int> durable_names = recording.names;
  std::vector<EntryChange> entries;
  std::string shown;
  std::mt19937_64 draw(kSeed);
  // Holds the built bytes of the pending files. It is reused between points, and the views in
  // bytes_of stay valid only until the next data set is laid over.
  std::vector<std::string> scratch;

  // Pairs each subset of data pieces with each subset of name changes. Two pieces and one rename,
  // built in full, make 4 times 2, so 8 states.
  const auto check_point = [&](std::size_t call_index, const std::string& call_text) {
    ++verdict.crash_points;
    std::vector<std::size_t> pending_files;
    std::size_t pieces = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
      if (!files[f].pending.empty()) {
        pending_files.push_back(f);
        pieces += files[f].pending.size();
      }
    }
    bool sampled = false;
    const auto data_sets = subsets(pieces, draw, sampled);
    const auto entry_sets = subsets(entries.size(), draw, sampled);
    if (sampled) ++verdict.sampled_points;
    scratch.resize(pending_files.size());
    const Moment moment{call_index, shown};
    for (const auto& kept_data : data_sets) {
      std::size_t first = 0;
      std::map<int, std::string_view> bytes_of;
      for (std::size_t i = 0; i < pending_files.size(); ++i) {
        const FileModel& model = files[pending_files[i]];
        lay_over(model, kept_data, first, scratch[i]);
        // Moves to the next file's share of the bits: with 2 and 3 pending pieces the files start
        // at 0 and 2.
        first += model.pending.size();
        bytes_of[static_cast<int>(pending_files[i])] = scratch[i];
      }
      for (const auto& kept_entries : entry_sets) {
        std::map<std::string, int> names = durable_names;
        // Kept name changes are applied in their original order, although any of them may be
        // missing. Erasing a name whose link was dropped does nothing, and a rename carries its
        // file index, so it still places the file without the earlier link.
        for (std::size_t e = 0; e < entries.size(); ++e) {
          if (!kept_entries[e]) continue;
          const EntryChange& c = entries[e];
          if (c.kind == Change::Kind::unlink) {
            names.erase(c.name);
          } else if (c.kind == Change::Kind::link) {
            names[c.name] = c.file;
          } else {
            names.erase(c.name);
            names[c.to] = c.file;
          }
        }
        State state;
        for (const auto& [name, file] : names) {
          const auto own = bytes_of.find(file);
          state[name] = own != bytes_of.end()
                            ? own->second
                            : std::string_view(files[static_cast<std::size_t>(file)].durable);
        }
        ++verdict.states;
        const std::string why = promise(state, moment);
        if (why.empty()) continue;
        ++verdict.broken_states;
        // Later failures are still counted but not described, which bounds the report when many
        // states break.
        if (verdict.broken.size() < 3) {
          verdict.broken.push_back({call_index, call_text, why, describe(state, recording)});
        }
      }
    }
  };

  // The promise must already hold for the untouched folder, where nothing is pending.
  check_point(0, "(before the run)");
  std::size_t index = 0;
  for (const Call& call : recording.calls) {
    ++index;
    // Added before the check, so the promise is judged against everything shown up to and
    // including this call.
    shown += call.shown;
    // A crash right after the screen changed: the same disk, checked against what it said.
    if (!call.in_folder) {
      if (!call.shown.empty()) {
        ++verdict.screen_points;
        check_point(index, call.text);
      }
      continue;
    }
    ++verdict.calls;
    bool changed = false;
    for (const Change& c : call.changes) {
      FileModel* model = c.file >= 0 ? &files[static_cast<std::size_t>(c.file)] : nullptr;
      switch (c.kind) {
        case Change::Kind::write: {
          const std::uint64_t end = c.offset + c.bytes.size();
          if (end > model->size) {
            // The growth of the length is a piece of its own, so a crash can keep the new length
            // without the bytes, or the bytes without the length.
            model->pending.push_back({true, true, end, {}});
            model->size = end;
          }
          for (std::uint64_t at = c.offset; at < end;) {
            // Pieces end at multiples of kPiece. Were it 4096, a write of 5000 bytes at 4000 would
            // split into 4000 to 4096, 4096 to 8192 and 8192 to 9000, each kept or lost by itself.
            const std::uint64_t next = std::min(end, (at / kPiece + 1) * kPiece);
            model->pending.push_back(
                {false, false, at, std::string_view(c.bytes).substr(at - c.offset, next - at)});
            at = next;
          }
          changed = true;
          break;
        }
        case Change::Kind::set_length:
          model->pending.push_back({true, false, c.offset, {}});
          model->size = c.offset;
          changed = true;
          break;
        case Change::Kind::sync_file:
          // The result goes back into the durable bytes themselves. That works because the pieces
          // view the recording and not this string. The file's name is untouched, so a new file
          // may still vanish until the folder is synced.
          lay_over(*model, std::vector<bool>(model->pending.size(), true), 0, model->durable);
          model->pending.clear();
          changed = true;
          break;
        case Change::Kind::sync_all:
          for (FileModel& each : files) {
            lay_over(each, std::vector<bool>(each.pending.size(), true), 0, each.durable);
            each.pending.clear();
          }
          // A full sync settles the names as well as the bytes.
          [[fallthrough]];
        case Change::Kind::sync_folder:
          // Applies the pending names just as check_point does, but all of them; a new kind of
          // name change has to be handled in both places.
          for (const EntryChange& e : entries) {
            if (e.kind == Change::Kind::unlink) {
              durable_names.erase(e.name);
            } else if (e.kind == Change::Kind::link) {
              durable_names[e.name] = e.file;
            } else {
              durable_names.erase(e.name);
              durable_names[e.to] = e.file;
            }
          }
          entries.clear();
          changed = true;
          break;
        case Change::Kind::link:
        case Change::Kind::unlink:
        case Change::Kind::rename:
          // A rename is one entry, so the old name goes and the new one appears together or not at
          // all.
          entries.push_back({c.kind, c.file, c.name, c.to});
          changed = true;
          break;
      }
    }
    // A call that changed nothing leaves the states of the call before it.
    if (changed) check_point(index, call.text);
  }
  return verdict;
}

}  // namespace owl::testing::crash
