// The host calls under the console: terminal settings, waiting for input, reads, writes and
// signals. Behind an interface so that tests can script them.
#pragma once

#include <cstddef>
#include <string_view>

namespace owl {

class TerminalHost {
 public:
  enum class Wait { ready, timeout, interrupted };

  virtual ~TerminalHost() = default;

  virtual bool is_terminal(int fd) = 0;
  // Rows and columns of the terminal on fd; false when it cannot tell.
  virtual bool size(int fd, int& rows, int& columns) = 0;

  // Saves the settings of the terminal on fd and makes every key arrive at once as a byte:
  // no echo, no line editing, no flow control, no CR translation; Ctrl+C still interrupts,
  // Ctrl+S (the pause key) is signalled as the terminal's quit character, Ctrl+\ and Ctrl+Z
  // are plain keys.
  virtual bool enter_raw(int fd) = 0;
  // The saved settings back exactly (nothing when none were saved).
  virtual void leave_raw() = 0;

  // Waits up to timeout_ms (-1: no limit) for input on fd; interrupted when a signal came.
  virtual Wait wait_input(int fd, int timeout_ms) = 0;
  // Bytes read; 0 at the end of input.
  virtual std::size_t read_input(int fd, char* buffer, std::size_t size) = 0;
  // Drops what was typed ahead.
  virtual void discard_input(int fd) = 0;
  // Writes all bytes (gives up quietly when the other side is gone).
  virtual void write_output(int fd, std::string_view bytes) = 0;
  virtual void sleep_ms(int milliseconds) = 0;

  // Handlers of Ctrl+C, of window size changes, of the ending signals (hang-up, terminate)
  // and of the pause key signalled by a raw terminal (a quit signal sent by another process
  // stays an ending one). No handler restarts an interrupted wait.
  virtual void install_signal_handlers(void (*on_interrupt)(int), void (*on_resize)(int),
                                       void (*on_end)(int), void (*on_pause)(int)) = 0;
};

// The real host.
TerminalHost& posix_terminal_host();

// For a signal handler: the saved terminal settings back and the given bytes written to
// standard output, using only async-signal-safe calls.
void restore_terminal_from_signal() noexcept;
// Ends the process by a signal as if it had not been caught, so that a caller sees it: SIGINT,
// SIGHUP, SIGTERM and SIGPIPE raised again with their default action (none dumps core); any
// other number ends with status 128 + number. Async-signal-safe.
[[noreturn]] void end_by_signal(int number) noexcept;
// The bytes that restore_terminal_from_signal writes (at most 255), e.g. the cursor put below
// the screen.
void set_signal_exit_bytes(std::string_view bytes);

}  // namespace owl
