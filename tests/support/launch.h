// Starts a program under test as a real process: the one launcher of the tests. A terminal
// run goes through PtyScreen, which starts its child the same way; this one runs it with
// pipes (or files) for its standard streams.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace owl::testing {

// Changes to the test's environment: a variable set, or removed when it has no value.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// What a child runs, built before the fork: the program found by PATH when argv[0] has no
// slash, its arguments and its whole environment.
// Moved, never copied: the lists point into the texts.
struct ChildImage {
  ChildImage() = default;
  ChildImage(const ChildImage&) = delete;
  ChildImage(ChildImage&&) = default;
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> environment;
  std::vector<char*> argv;  // args, then a null pointer
  std::vector<char*> envp;  // environment, then a null pointer
};
ChildImage child_image(const std::vector<std::string>& argv, const EnvironmentChanges& changes);

// In the child after the fork: the signal state a login shell would give it, the folder
// (unless empty), then the program; status 126 when the folder cannot be entered, 127 when
// the program cannot be run.
[[noreturn]] void run_child(const ChildImage& image, const std::filesystem::path& cwd);

// The program to start: for a child that the superuser runs as the ordinary user, a copy of it
// (with a copy of the owlcmd beside it) in a folder that user can reach; else the program.
std::string program_for(const std::string& program, bool as_ordinary_user);

// In the child after the fork: the limits that are not RLIM_INFINITY, then, for the
// superuser, uid and gid 65534 with no other groups; false when one could not be set.
bool limit_child(rlim_t file_size_limit, rlim_t open_files_limit, bool as_ordinary_user);

// Where the program's standard error goes.
enum class Errors {
  with_output,  // into the same pipe as standard output
  apart,        // into a pipe of its own
  inherited,    // to the test's own standard error
};

// How a program is started with pipes.
struct Launch {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::filesystem::path cwd;
  std::string input;                                 // all of standard input (a pipe)
  std::optional<std::filesystem::path> input_file;   // standard input from this file instead
  bool keep_input_open = false;                      // no end of input until the process ends
  std::optional<std::filesystem::path> output_file;  // standard output into it, not a pipe
  Errors errors = Errors::with_output;
  EnvironmentChanges env;
  rlim_t file_size_limit = RLIM_INFINITY;   // RLIMIT_FSIZE of the program
  rlim_t open_files_limit = RLIM_INFINITY;  // RLIMIT_NOFILE of the program
  std::optional<mode_t> umask;              // the test's own when not given
  bool as_ordinary_user = false;            // uid and gid 65534, no other groups
  int stray_descriptor = -1;  // a descriptor number left open on /dev/null into the program,
                              // as a careless parent might
};

struct Started {
  pid_t pid = -1;
  int output_fd = -1;  // standard output (and error, with Errors::with_output)
  int errors_fd = -1;  // standard error with Errors::apart
  int input_fd = -1;   // still open when keep_input_open
};

struct Ran {
  int status = -1;      // exit status, or 128 + the signal that ended it
  int wait_status = 0;  // as waitpid gave it
  std::string output;
  std::string errors;  // with Errors::apart
};

// Starts the program; the scripted input is written at once (it fits in the pipe).
Started start(const Launch& launch);

// Reads the program's output to its end, closes its input and waits for it.
Ran finish(const Started& started);

inline Ran run(const Launch& launch) {
  return finish(start(launch));
}

// Reads the running program's output into seen until the piece stands there count times, or
// the bound passes (it only ends a broken run's test): whether it does.
bool wait_for_count(const Started& started, std::string& seen, std::string_view piece,
                    std::size_t count,
                    std::chrono::steady_clock::duration bound = std::chrono::seconds(20));

// The same for one appearance of the piece.
inline bool wait_for_output(const Started& started, std::string& seen, std::string_view piece,
                            std::chrono::steady_clock::duration bound = std::chrono::seconds(20)) {
  return wait_for_count(started, seen, piece, 1, bound);
}

// Whether strace is here and may trace a child (a container may forbid tracing).
bool strace_can_trace();

}  // namespace owl::testing
