// The host: every outside effect of the services (files and folders, child programs, the
// clock, the terminal and signals) behind one set of interfaces in DOS and program terms, with
// one implementation per host in services/host/<host>/ and one way for tests to put a fake in
// front of it.
#pragma once

#include <cstddef>
#include <string_view>

namespace owl::host {

// Files and folders.

// Child programs.

// The clock.

// The terminal, its modes and the signals.

// The standard streams of the process.
enum class Stream { input, output, error };

// The number of the Ctrl+C signal on every host; a stop by it ends with status 128 + it.
inline constexpr int interrupt_signal = 2;

// The run's handlers of outside events, each given the signal's number. They run in the
// signal's own context: only a flag set, or the end of the run by async-signal-safe calls.
struct SignalHandlers {
  void (*on_interrupt)(int) = nullptr;  // Ctrl+C (and Ctrl+Break where there is one)
  void (*on_resize)(int) = nullptr;     // the window's size changed
  void (*on_end)(int) = nullptr;        // any signal that ends the process (hang-up, ...)
  void (*on_pause)(int) = nullptr;      // the pause key, Ctrl+S, signalled by a raw terminal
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

// The terminal in use: the host's, unless a test installed another one.
Terminal& terminal();

// Puts a terminal in front of the host's (nullptr: the host's again). The caller keeps it
// alive; install it before start_program.
void install_terminal(Terminal* fake);

// The host's own terminal (one per host, in services/host/<host>/).
Terminal& host_terminal();

// The host in use, and installing a fake.

}  // namespace owl::host
