// The run: its start and end, its status, and the signals that reach it.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "services/console/child_process.h"
#include "services/console/console_state.h"
#include "services/drive/files.h"

namespace owl {

namespace detail {

std::atomic<int> typed_line_only{0};
std::atomic<int> line_break{0};
std::atomic<int> child_running{0};
std::atomic<int> hang_up_kept{0};
std::atomic<int> hung_up{0};

namespace {

long g_calls_to_break = 0;  // with countdown_flag: check_break calls left until the break

// The whole run ends: no interpreter goes on writing after it, nothing is erased. On Windows
// this runs on the console's control handler thread, with the main thread stopped first.
[[noreturn]] void on_end_signal(int number) {
  end_by_signal(number);
}

// A hang-up at a wait that acts first is kept for it; elsewhere it ends the run at once.
void on_hang_up(int number) {
  if (hang_up_kept.load() != 0) {
    hung_up.store(1);
    return;
  }
  on_end_signal(number);
}

}  // namespace

void end_by_signal(int number) {
  stop_running_child();
  // Every file is closed here, with what the scan still holds written out first.
  write_out_files_from_signal();
  host::Terminal& terminal = *console().host;
  terminal.restore_from_signal();
  terminal.end_by_signal(number);
  std::_Exit(128 + number);  // not reached: the call through the interface is not known to end
}

namespace {

// While a child runs the quit key is the terminal's own again: it ends the run as before.
void on_pause(int number) {
  if (child_running.load() != 0) on_end_signal(number);
  break_pending.fetch_or(pause_flag);
}

[[noreturn]] void finish_run(Console& c, int status) {
  close_all();  // before the end is marked: a "Disk full" met here still gets its report
  c.ending = true;
  restore(c);
  std::exit(status);
}

}  // namespace

void on_interrupt(int) {
  if (child_running.load() != 0) return;  // the child has Ctrl+C to itself
  if (typed_line_only.load() != 0) {
    line_break.store(1);
  } else {
    break_pending.fetch_or(break_flag);
  }
}

Console& console() {
  static Console* const state = new Console;
  return *state;
}

Console& active() {
  Console& c = console();
  if (c.host == nullptr) c.host = &host::terminal();
  if (!c.backend) {
    c.backend = std::make_unique<StreamBackend>(*c.host, host::Stream::output);
    c.keyboard = stream_keyboard(*c.host);
    c.model.set_listener(&c.backend->listener());
  }
  return c;
}

void show(Console& c) {
  c.backend->show(c.model);
}

void printed(Console& c) {
  if (!c.terminal) show(c);
}

void bell(Console& c) {
  c.backend->listener().on_bell();
  show(c);
}

void report(Console& c, std::string_view text) {
  c.backend->console_output(c.model, text);
}

bool ends_wait(const Keyboard::Read& read) {
  return read.status == Keyboard::Status::key || read.status == Keyboard::Status::refused ||
         read.status == Keyboard::Status::end;
}

void restore(Console& c) {
  c.backend->finish(c.model);
  if (c.raw) {
    c.host->leave_raw();
    c.raw = false;
  }
  if (!c.end_note.empty()) {
    c.host->write_output(host::Stream::error, c.name + ": " + c.end_note + "\n");
    c.end_note.clear();
  }
}

bool line_break_requested(const Console& c) {
  return c.in_input_line && line_break.load() != 0;
}

void heed_breaks(const Console& c) {
  check_break();
  if (line_break_requested(c)) stop_on_break();
}

void stop_on_break() {
  Console& c = active();
  if (c.ending) std::_Exit(128 + host::interrupt_signal);
  break_pending.store(0);
  line_break.store(0);
  c.keyboard->discard();
  // A stream gets no key prompt after it: the line end keeps the caller's next line apart.
  report(c, c.terminal ? "*Break*" : "*Break*\r\n");
  end_after_report(c, 128 + host::interrupt_signal, host::interrupt_signal);
}

void break_at_call(long calls) {
  g_calls_to_break = calls;
  break_pending.fetch_or(countdown_flag);
}

void heed_flags() {
  if ((break_pending.load() & countdown_flag) != 0 && --g_calls_to_break <= 0) {
    break_pending.fetch_and(~countdown_flag);
    break_pending.fetch_or(break_flag);
  }
  if ((break_pending.fetch_and(~resize_flag) & resize_flag) != 0) show(active());
  const int flags = break_pending.load();
  if ((flags & break_flag) != 0) stop_on_break();
  if ((flags & pause_flag) != 0) {
    pause_until_key(active());
    if ((break_pending.load() & break_flag) != 0) stop_on_break();  // Ctrl+C in the pause
  }
}

}  // namespace detail

using namespace detail;

void start_program(const ProgramInfo& program) {
  Console& c = console();
  c.host = &host::terminal();
  host::Terminal& host = *c.host;
  c.name = program.name;
  c.module = program.module;
  c.reports_line = program.reports_line;
  typed_line_only.store(program.break_scope == BreakScope::typed_line ? 1 : 0);
  const bool input_terminal = host.is_terminal(host::Stream::input);
  const bool output_terminal = host.is_terminal(host::Stream::output);

  host::OpenedScreen drawn;
  if (input_terminal && output_terminal) drawn = host::open_drawn_screen(host);
  c.terminal = drawn.screen != nullptr;
  c.echo = nullptr;
  if (c.terminal) {
    int rows = 0, columns = 0;
    if (host.size(rows, columns) &&
        (rows < ScreenModel::kRows || columns < ScreenModel::kColumns)) {
      const std::string message =
          c.name + ": the " + std::string(host::conventions().screen_place) +
          " must have at least 80 columns and 25 rows; it has " + std::to_string(columns) +
          " columns and " + std::to_string(rows) + " rows\n";
      host.write_output(host::Stream::error, message);
      std::exit(1);
    }
    c.backend = drawn_backend(std::move(drawn.screen));
  } else {
    auto backend = std::make_unique<StreamBackend>(host, host::Stream::output);
    if (input_terminal && output_terminal) c.echo = backend.get();
    c.backend = std::move(backend);
  }
  c.model.set_listener(&c.backend->listener());
  if (input_terminal) {
    c.keyboard = open_terminal_keyboard(host);
    c.raw = host.enter_raw();
  } else {
    c.keyboard = stream_keyboard(host);
  }
  break_pending.store(0);
  line_break.store(0);
  host::SignalHandlers handlers;
  handlers.on_interrupt = on_interrupt;
  handlers.on_resize = drawn.on_resize;
  handlers.on_end = on_end_signal;
  handlers.on_hang_up = on_hang_up;
  handlers.on_pause = c.raw ? on_pause : nullptr;
  host.install_signal_handlers(handlers);
  c.started = true;
  close_all();
}

void set_run_status(int status) {
  active().run_status = status;
}

void end_if_wait_ended(KeyWait waited) {
  hang_up_kept.store(0);
  if (hung_up.exchange(0) != 0 || waited == KeyWait::hung_up) {
    end_by_signal(host::hang_up_signal);
  }
  if (waited == KeyWait::input_ended) end_program();
}

void end_program() {
  check_break();
  Console& c = active();
  finish_run(c, c.run_status);
}

}  // namespace owl
