// The console's shared state and the steps that more than one of its parts takes. For the
// console's own files only (console_*.cpp).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "services/console/byte_keyboards.h"
#include "services/console/console.h"
#include "services/console/console_backend.h"
#include "services/console/screen_model.h"
#include "services/console/stream_backend.h"
#include "services/host/host.h"

namespace owl::detail {

inline constexpr int kLineWaitMs = 100;  // a waiting loop's slice; signals cut it short

// Written by signal handlers, read by the program's flow.
extern std::atomic<int> typed_line_only;  // Ctrl+C stops the run only in input_line's wait
extern std::atomic<int> line_break;       // such a Ctrl+C came
extern std::atomic<int> child_running;
extern std::atomic<int> hang_up_kept;  // a hang-up only marks hung_up (a wait that acts first)
extern std::atomic<int> hung_up;

struct Console {
  bool started = false;
  bool ending = false;
  std::string name;    // the program's, for standard error
  std::string module;  // the fatal report's module text
  bool reports_line = false;
  bool terminal = false;  // both standard input and output are the terminal
  bool raw = false;       // standard input's terminal settings were changed
  // A stream on a terminal that cannot be drawn on (TERM=dumb): typed bytes are echoed.
  StreamBackend* echo = nullptr;
  bool in_input_line = false;
  int run_status = 0;
  std::string end_note;     // for standard error, after the terminal is restored
  std::string report_note;  // the fatal report's line under its own
  host::Terminal* host = nullptr;
  ScreenModel model;
  std::unique_ptr<ConsoleBackend> backend;
  std::unique_ptr<Keyboard> keyboard;
};

// The one console; never destroyed: the exit paths use it up to the last moment.
Console& console();
// The console, made a quiet stream console first when no run was started (tests of other
// services).
Console& active();

// Brings the screen up to date with the model.
void show(Console& c);
// After the program printed to the model: a stream writes it at once; a drawn screen waits for
// the next wait or hand-over, so that a screen built by several prints is written once.
void printed(Console& c);
// A bell, then the screen up to date.
void bell(Console& c);
// Bytes through the console output path, shown at once.
void report(Console& c, std::string_view text);

// Whether a read ends a wait for any key: a key, even one refused, or the end of input.
bool ends_wait(const Keyboard::Read& read);

// The run's handler of Ctrl+C.
void on_interrupt(int number);

// The end of the run by a signal, as its handler makes it (also outside one).
[[noreturn]] void end_by_signal(int number);

// Whether Ctrl+C asks the current wait of input_line to stop the run.
bool line_break_requested(const Console& c);
// check_break, and the Ctrl+C that only input_line's wait heeds.
void heed_breaks(const Console& c);
// "*Break*" and the end of the run by Ctrl+C.
[[noreturn]] void stop_on_break();

// The screen finished, the terminal's settings back and the end note written.
void restore(Console& c);
// The close of the fatal report: files closed, the key prompt on a terminal, the end (by the
// signal when one is given, so that a calling shell sees it).
[[noreturn]] void end_after_report(Console& c, int status, int signal = 0);

// Takes back a pause signalled by the terminal; whether one was in force.
bool take_pause();
// Ctrl+S: nothing moves until the next key, which is swallowed too.
void pause_until_key(Console& c);
// Whether a key read while a signalled pause is in force ends it (the key is swallowed).
bool ends_signalled_pause(const Keyboard::Read& read);
// Whether the key is the pause key typed at a key wait.
bool is_pause_key(const Console& c, const std::string& key);

}  // namespace owl::detail
