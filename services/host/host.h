// The host: every outside effect of the services (files and folders, child programs, the
// terminal with its waits and sleeps, signals, and the memory of large buffers) behind one set
// of interfaces in DOS and program terms, with one implementation per host in
// services/host/<host>/ and one way for tests to put a fake in front of it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace owl::host {

// Files and folders.

// What went wrong, in the terms the services decide on. Each host maps its own error codes to
// these in one place; the services map these to DOS errors per situation in one place.
enum class Fault {
  none,          // it worked
  missing,       // no such entry, or a folder on the way is missing
  not_folder,    // a component on the way is no folder
  exists,        // the name is taken
  no_space,      // the disk or the user's quota is full
  too_large,     // the file would pass the host's size limit
  io,            // the device failed
  read_only_fs,  // the file system is mounted read-only
  busy,          // the file is in use in a way that forbids this (a running program)
  sharing,       // another process holds the file in a way that forbids this
  escapes,       // the path leaves the start folder (a link outward, "..", an absolute link)
  refused,       // the host denies it (permissions), or it makes no sense for this entry
  no_memory,     // the host ran out of memory
  no_handles,    // the process or the system has no more open files to give
  unsupported,   // the host or its file system cannot do this
  device,        // the name reaches a device of the host instead of a file, in any folder
};

enum class Kind { file, folder, link, other };

// What the host knows of an entry or an open file.
struct Facts {
  Kind kind = Kind::other;
  std::uint64_t size = 0;
  std::uint64_t device = 0;    // with identity: the same-file rule (same_file below)
  std::uint64_t identity = 0;  // the file's number on its device
  bool read_only = false;      // the host's one read-only rule: no write bit / the attribute
  // When the bytes and when the entry last changed (nanoseconds of the host's clock): equal
  // facts of one file mean unchanged bytes.
  std::int64_t modified = 0;
  std::int64_t changed = 0;
};

// Whether two facts describe one host file.
inline bool same_file(const Facts& a, const Facts& b) {
  return a.device == b.device && a.identity == b.identity;
}

// An open file; the host chooses what the number means.
using Handle = std::intptr_t;
inline constexpr Handle no_handle = -1;

enum class Access { read_write, write_only, read_only };

// How the replacing copy moves bytes: the host's fastest way (shared extents, a copy in the
// kernel), or always through a buffer of ours.
enum class CopyWay { best, buffered };

// Where a replacing copy stopped: making the temporary file, moving the bytes and the file's
// times, or putting the complete copy in place.
enum class CopyStage { start, transfer, finish };
struct CopyResult {
  Fault fault = Fault::none;
  CopyStage stage = CopyStage::start;
};

// Paths are relative to the start folder, '/'-separated host names ("" or "." is the start
// folder itself); "..", absolute links and links leading outward never leave it.
class Disk {
 public:
  virtual ~Disk() = default;
  // The entry names of the folder ("." and ".." left out), in no particular order.
  virtual Fault list(const std::string& folder, std::vector<std::string>& names) = 0;
  // The facts of the entry itself: a link is not followed.
  virtual Fault entry_facts(const std::string& path, Facts& facts) = 0;
  // The facts of what the path leads to, links followed only while they stay beneath the root
  // (escapes otherwise).
  virtual Fault facts(const std::string& path, Facts& facts) = 0;
  // The path of the entry that path leads to, every link on the way followed while it stays
  // beneath the root, with no link left in it ("" for the root itself); missing when the path
  // leads nowhere, escapes when it leaves the root.
  virtual Fault resolve_beneath(const std::string& path, std::string& resolved) = 0;
  // Creates an empty regular file with the host's default permissions; exists if the name is
  // taken (a dangling link too).
  virtual Fault create(const std::string& path) = 0;
  // Opens the regular file at path (links followed only beneath the root); refused for
  // anything but a regular file, without blocking on a pipe or taking a terminal.
  virtual Fault open(const std::string& path, Access access, Handle& file) = 0;
  // The facts of the open file (the one whose bytes are read, whatever its name is now).
  virtual Fault facts_of(Handle file, Facts& facts) = 0;
  // Reads up to count bytes at the offset into buffer; done < count only at the end of the
  // file or with a fault.
  virtual Fault read_at(Handle file, std::uint64_t offset, void* buffer, std::size_t count,
                        std::size_t& done) = 0;
  // Writes count bytes at the offset; done < count with no fault is a short write (disk full).
  virtual Fault write_at(Handle file, std::uint64_t offset, const void* buffer, std::size_t count,
                         std::size_t& done) = 0;
  // Makes every byte written to the file durable before it returns.
  virtual Fault sync(Handle file) = 0;
  // Makes the file's bytes durable before it returns, with its length but perhaps not its
  // times: less to write where only bytes changed. A host without such a sync makes it a sync
  // (Windows: one flush for both).
  virtual Fault sync_data(Handle file) { return sync(file); }
  // Makes the entry at path durable in the folder that holds it (a name that any program made
  // or replaced there survives a crash) before it returns.
  virtual Fault sync_entry(const std::string& path) = 0;
  // Closes the file; the handle is gone even when a fault is reported.
  virtual Fault close(Handle file) = 0;
  // Removes the entry (a link itself, never what it names; never a folder).
  virtual Fault remove(const std::string& path) = 0;
  // Replaces the regular file at destination (an entry of an existing folder, no link) by a
  // copy of the open source: into a temporary file beside it (anonymous where the host allows),
  // holes kept, the source's permission bits plus write for the owner (less the umask) and its
  // modification time, synced, renamed over the destination only when complete, then the
  // folder synced. A failure, or a stop by a signal, leaves the destination as it was and no
  // temporary file.
  virtual CopyResult replace_with_copy(Handle source, const std::string& destination,
                                       CopyWay way) = 0;
  // Takes the start folder's lock for this process at once, without waiting and without
  // creating anything in it: none when taken (or already held), sharing when another process
  // holds it, another fault when the folder cannot be locked here (a network file system).
  // Never inherited by a child; released by unlock_start_folder or the end of the process,
  // whatever ends it.
  virtual Fault lock_start_folder() = 0;
  // Releases the lock, if this process holds it.
  virtual void unlock_start_folder() = 0;
  // The start folder's full path as the host spells it, links resolved, in UTF-8 (Windows: a
  // drive or a "\\server\share" path, no "\\?\" prefix); a fault when the host cannot tell it.
  virtual Fault start_folder_path(std::string& path) = 0;
};

// Whether the host reaches a device instead of a file by this name component (8+3 form, any
// case, with or without an extension) in any folder: device, else none. Asks no disk.
Fault name_fault(std::string_view component);

// For an ending signal's handler: writes the bytes at the offset to the real host's open file
// and closes it, with async-signal-safe calls only; a failure is let go.
void write_out_from_signal(Handle file, std::uint64_t offset, const void* bytes,
                           std::size_t count) noexcept;

// Memory for large buffers.

// The bytes of a buffer that is filled whole soon after it is made (a file's read window):
// the host's memory for it where the host has some (laid out so that the first fill costs few
// page faults), else plain memory. Its bytes start undefined. Throws std::bad_alloc as new[].
class LargeBuffer {
 public:
  LargeBuffer() = default;
  explicit LargeBuffer(std::size_t size);
  LargeBuffer(LargeBuffer&& other) noexcept;
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;
  ~LargeBuffer() { reset(); }
  // Read by an ending signal's handler: no call, no lock.
  unsigned char* get() const noexcept { return bytes_; }
  explicit operator bool() const noexcept { return bytes_ != nullptr; }
  void reset() noexcept;

 private:
  unsigned char* bytes_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;  // from map_large, else from new[]
};

// The host's part of LargeBuffer (one per host, in services/host/<host>/): at least size
// bytes laid out for few page faults (whole huge pages), or nullptr where that gains nothing
// (a small size, or no such host) or the host refuses; a refused layout hint leaves the
// memory plain.
unsigned char* map_large(std::size_t size) noexcept;
// Takes back a block that map_large gave for that size (the host may keep it for the next).
void unmap_large(unsigned char* block, std::size_t size) noexcept;

// Child programs.

// How a child program ended: with an exit status of its own (130 as well), stopped by Ctrl+C
// itself (the host's own signal or exit code for it), or in any other way.
enum class Ending { exited, interrupted, otherwise };

class Processes {
 public:
  virtual ~Processes() = default;
  // Starts the program (an absolute path, never searched) with argv and our environment; its
  // output and error go to one pipe, its input is ours or empty. At most one runs at a time,
  // and it is ended when this process ends in any way, a kill included (where the host can).
  // Until wait, Ctrl+C belongs to the child: the program lets it pass. A fault comes with the
  // host's own words for it in reason.
  virtual Fault start(const std::string& program, const std::vector<std::string>& argv,
                      bool empty_input, std::string& reason) = 0;
  // The next bytes the child wrote, into buffer; 0 once every writer is gone.
  virtual std::size_t read_output(char* buffer, std::size_t size) = 0;
  // Waits until the child has ended; how it ended.
  virtual Ending wait() = 0;
  // The folder of the running program's own file, with a trailing '/'; empty if unknown.
  virtual std::string own_folder() = 0;
  // The value of an environment variable; empty when unset.
  virtual std::string environment(const std::string& name) = 0;
};

// The command text that this process, a command interpreter, was started with, as the host
// hands it over: on POSIX the one argument after "/C" (or "/c") as it is, several joined by
// one blank; on Windows the text after "/C" in the unsplit command line. Nothing when there is
// no "/C" or no text after it.
std::optional<std::string> interpreter_command_text(int argc, char** argv);

// For a signal handler: the real host's running child, if any, is asked to stop, given a
// moment to clean up, then killed and reaped. Async-signal-safe.
void stop_running_child() noexcept;

// The terminal, its modes and the signals.

// The standard streams of the process.
enum class Stream { input, output, error };

// The number of the Ctrl+C signal on every host; a stop by it ends with status 128 + it.
inline constexpr int interrupt_signal = 2;
// The number of the terminal's hang-up signal (where the host has one).
inline constexpr int hang_up_signal = 1;

// The flag word that check_break reads, set from outside the program's flow (a signal's
// handler, the terminal's size change) and read by the run.
inline constexpr int break_flag = 1;      // Ctrl+C
inline constexpr int pause_flag = 2;      // the pause key, Ctrl+S
inline constexpr int countdown_flag = 4;  // tests only: check_break counts down to a break
inline constexpr int resize_flag = 8;     // the terminal's size changed: the screen drawn again
extern std::atomic<int> break_pending;

// The run's handlers of outside events, each given the signal's number. They run in the
// signal's own context: only a flag set, or the end of the run by async-signal-safe calls.
struct SignalHandlers {
  void (*on_interrupt)(int) = nullptr;  // Ctrl+C (and Ctrl+Break where there is one)
  void (*on_resize)(int) = nullptr;     // the window's size changed
  void (*on_end)(int) = nullptr;        // any signal that ends the process (hang-up, ...)
  // The terminal's hang-up, where the run may still act before it ends (on_end when null; a
  // host whose hang-up ends the process on its own gives it to on_end)
  void (*on_hang_up)(int) = nullptr;
  void (*on_pause)(int) = nullptr;  // the pause key, Ctrl+S, signalled by a raw terminal
};

class Terminal {
 public:
  enum class Wait { ready, timeout, interrupted };

  virtual ~Terminal() = default;

  // Whether the stream is a terminal (a console).
  virtual bool is_terminal(Stream stream) = 0;
  // Rows and columns of the terminal on standard output; false when it cannot tell.
  virtual bool size(int& rows, int& columns) = 0;

  // Saves the settings of the terminal on standard input and makes every key arrive at once:
  // no echo, no line editing, no flow control, no CR translation; Ctrl+C still interrupts,
  // Ctrl+S (the pause key) is signalled when the host can, other control keys are plain keys.
  virtual bool enter_raw() = 0;
  // The saved settings back exactly (nothing when none were saved).
  virtual void leave_raw() = 0;

  // Waits up to timeout_ms (-1: no limit) for input; interrupted when a signal came.
  virtual Wait wait_input(int timeout_ms) = 0;
  // Bytes read from standard input; 0 at its end.
  virtual std::size_t read_input(char* buffer, std::size_t size) = 0;
  // Drops what was typed ahead.
  virtual void discard_input() = 0;
  // Writes all bytes (gives up quietly when the other side is gone).
  virtual void write_output(Stream stream, std::string_view bytes) = 0;
  virtual void sleep_ms(int milliseconds) = 0;

  // Installs the handlers given (a null one leaves that event as it is); a signal that was
  // ignored when the process started stays ignored. No handler restarts an interrupted wait.
  virtual void install_signal_handlers(const SignalHandlers& handlers) = 0;

  // The bytes that restore_from_signal writes (at most 255), e.g. the cursor put below the
  // screen.
  virtual void set_signal_exit_bytes(std::string_view bytes) = 0;
  // For a signal handler: the exit bytes written to standard output and the saved terminal
  // settings back. Async-signal-safe.
  virtual void restore_from_signal() noexcept = 0;
  // Ends the process by the signal as if it had not been caught, so that a caller sees it
  // (status 128 + number where the host cannot raise it again). Async-signal-safe.
  [[noreturn]] virtual void end_by_signal(int number) noexcept = 0;
};

// How the host's users meet a program, for what the services say about it: its help and the
// message of a screen that does not fit. One set per host, in services/host/<host>/.
struct Conventions {
  std::string_view program_suffix;  // added to a program's name to make its file's name
  std::string_view screen_place;    // where the screen is drawn, as a user calls it
  bool cmd_examples = false;        // a scripted example is a cmd line, else a POSIX shell's
  bool interpreter_from_environment = false;  // COMSPEC may name the command interpreter
  // What status 128 + interrupt_signal means, and any other stop from outside.
  std::string_view stop_meaning;
  char separator = '/';  // between the folders of a path, as the host's users write it
};

// The real host's conventions.
const Conventions& conventions();

// The terminal in use: the installed fake's (install below, before start_program), else the
// host's.
Terminal& terminal();

// The host's own terminal (one per host, in services/host/<host>/), the real host's part.
Terminal& host_terminal();

// The host in use, and installing a fake.

struct Host {
  Disk* disk = nullptr;
  Processes* processes = nullptr;
  Terminal* terminal = nullptr;
};

// The parts in use: each the installed fake's, else the real host's.
Disk& disk();
Processes& processes();

// A file open on the disk in use, closed when it goes out of scope. Where a close that fails
// must end the run, close() closes it first and says its fault.
class OpenFile {
 public:
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  // Moved, the file goes with it: the one opened for a table entry ends up in the entry.
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&& other) noexcept;
  ~OpenFile() { close(); }
  // Opens the regular file at path as Disk::open does; any file held before is closed first.
  Fault open(const std::string& path, Access access);
  Handle get() const { return handle_; }
  // Closes the file now: its fault, none when nothing was open. The handle is gone either way.
  Fault close();

 private:
  Disk* disk_ = nullptr;  // the disk it was opened on, so that the same one closes it
  Handle handle_ = no_handle;
};

// Puts fakes in front of the host: each nullptr part is the real host's. The caller keeps
// them alive until the next install.
void install(const Host& fakes);

// The real host's parts, for a fake that changes only some of what they do.
Host real();

namespace testing {
// Forgets the start folder, so that the real disk takes the current folder again at its next use.
void forget_start_folder();
// Gives back to the host the block that unmap_large kept, if any (one per host).
void give_back_spare_memory() noexcept;
}  // namespace testing

}  // namespace owl::host
