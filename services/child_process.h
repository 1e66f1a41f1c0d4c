// Starting one child program with its standard output and error in a pipe, behind an
// interface so that tests can put a scripted fake in front of run_command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace owl {

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;

  // Starts the program (an absolute path, never searched) with argv and the program's
  // environment; its standard output and error go into one pipe, its standard input is ours
  // or /dev/null when empty_input. Returns 0, or the errno that kept it from starting.
  virtual int start(const std::string& program, const std::vector<std::string>& argv,
                    bool empty_input) = 0;

  // The next bytes the child wrote, into buffer; 0 once every writer is gone.
  virtual std::size_t read_output(char* buffer, std::size_t size) = 0;

  // Waits until the child has ended.
  virtual void wait() = 0;
};

// For a signal handler: the host's running child, if any, is asked to stop (SIGTERM), given a
// moment to clean up, then killed, and reaped. Async-signal-safe.
void stop_running_child() noexcept;

// The host's child process (posix_spawn, no shell, no descriptor of ours inherited).
ChildProcess& host_child_process();

// The child process that run_command uses: the host's unless a test put another in place
// (nullptr puts the host's back).
ChildProcess& current_child_process();
void use_child_process(ChildProcess* child);

}  // namespace owl
