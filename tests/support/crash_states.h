// Every disk state that a power cut could leave in one folder, after each file-system call of
// a real run: the run is recorded with strace (every process of it), the calls are replayed on
// a model of the folder's files, and for each call the states that a conservative file system
// may leave are built from the bytes themselves.
//
// The model assumes no ordering that POSIX does not promise. Bytes written to a file since its
// last sync may each be lost or kept, in 4 KiB pieces of each write, in any subset; a change of
// length likewise. A link, rename, unlink or creation not yet followed by a sync of the folder
// may or may not have happened, each on its own, a rename never half. A synced file or folder
// keeps what it had at its sync. Files are modelled per inode, the folder as names to inodes;
// the folder must stay flat (a run that makes a subfolder in it is refused).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/launch.h"

namespace owl::testing::crash {

// One change a call made to the folder's files, with the bytes it wrote.
struct Change {
  enum class Kind { write, set_length, sync_file, sync_folder, sync_all, link, unlink, rename };
  Kind kind = Kind::write;
  int file = -1;             // the model's number of the file (inode)
  std::uint64_t offset = 0;  // write: where; set_length: the new length
  std::string bytes;         // write
  std::string name;          // link, unlink, rename: the entry
  std::string to;            // rename: the new entry
};

// One traced call that reached the folder, or wrote to the screen.
struct Call {
  int pid = 0;
  std::string text;  // the call as traced, decoded and shortened, for reports
  bool in_folder = false;
  std::vector<Change> changes;
  std::string shown;  // bytes written to a descriptor outside the folder (the screen, a pipe)
};

// A whole run's calls and the folder as it was before them.
struct Recording {
  std::filesystem::path folder;            // canonical
  std::map<std::string, int> names;        // before the run: entry -> file
  std::vector<std::string> contents;       // each file's bytes before the run (created ones empty)
  std::vector<Call> calls;                 // in the order they ended
  std::map<std::string, std::string> end;  // the folder's files after replaying every call
};

// Reads an strace output (-f -qq -y -xx, see trace_command) of a run in the folder, whose
// files before the run are given as name -> bytes. Throws std::runtime_error on a call that
// touches the folder in a way the model does not hold, or on bytes the trace cut short.
Recording read_trace(const std::filesystem::path& trace, const std::filesystem::path& folder,
                     const std::map<std::string, std::string>& before);

// A run of a program in a folder under strace, and what it recorded.
struct TracedRun {
  Ran ran;
  Recording recording;
};

// Runs the launch (its cwd is the folder) under strace -f, recording into a file beside the
// folder; the folder's files before the run are read first.
TracedRun traced_run(const Launch& launch);

// One state a crash may leave: the folder's entries and their bytes (views into the builder's
// own buffers, valid during the check only).
using State = std::map<std::string, std::string_view>;

// Where a state arises: after the call with this index into the recording's calls (or before
// any call), with everything the run had shown on the screen by then.
struct Moment {
  std::size_t call = 0;  // 1-based; 0 before any call
  std::string_view shown;
};

// A promise: an empty text when the state keeps it, else why not.
using Promise = std::function<std::string(const State&, const Moment&)>;

struct Broken {
  std::size_t call = 0;
  std::string call_text;
  std::string why;
  std::string files;  // every file of the state, described
};

struct Verdict {
  std::size_t calls = 0;           // file-system calls that reached the folder
  std::size_t crash_points = 0;    // the start, and each call that changed the disk or the screen
  std::size_t screen_points = 0;   // of those, the calls that changed only the screen
  std::size_t sampled_points = 0;  // crash points with too many subsets: sampled
  std::size_t states = 0;          // states built and checked
  std::vector<Broken> broken;      // the first few broken ones, earliest first
  std::size_t broken_states = 0;
  // One line of figures for the test output.
  std::string figures() const;
  // The first broken state, in words.
  std::string first_broken() const;
};

// Subsets at a crash point: every one while they are at most kExhaustive, else the empty and
// the whole subset and kSampled more drawn with the fixed seed kSeed.
inline constexpr std::size_t kPiece = 4096;
inline constexpr std::size_t kExhaustive = 64;
inline constexpr std::size_t kSampled = 30;
inline constexpr std::uint64_t kSeed = 19;

// Builds every crash state of the recording and checks the promise in each.
Verdict check_every_state(const Recording& recording, const Promise& promise);

// The command that records a run: strace with the calls and options read_trace reads.
std::vector<std::string> trace_command(const std::filesystem::path& trace);

}  // namespace owl::testing::crash
