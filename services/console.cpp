#include "services/console.h"

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "services/child_process.h"
#include "services/console_backend.h"
#include "services/console_link.h"
#include "services/errors.h"
#include "services/files.h"
#include "services/keyboard.h"
#include "services/line_editor.h"
#include "services/screen_model.h"
#include "services/stream_backend.h"
#include "services/terminal_backend.h"
#include "services/terminal_host.h"
#include "services/terminfo.h"

namespace owl {

namespace detail {
std::atomic<int> break_pending{0};
}  // namespace detail

namespace {
long g_calls_to_break = 0;  // with countdown_flag: check_break calls left until the break
}  // namespace

namespace {

constexpr int kPollWaitMs = 10;   // poll_key's longest sleep when no key waits
constexpr int kLineWaitMs = 100;  // a waiting loop's slice; signals cut it short

// Written by signal handlers, read by the program's flow.
std::atomic<int> g_converter{0};
std::atomic<int> g_line_break{0};  // the converter's Ctrl+C, which only input_line heeds
std::atomic<int> g_child_running{0};

void on_interrupt(int) {
  if (g_child_running.load() != 0) return;  // the child has Ctrl+C to itself
  if (g_converter.load() != 0) {
    g_line_break.store(1);
  } else {
    detail::break_pending.fetch_or(detail::break_flag);
  }
}

// The whole run ends: no interpreter goes on writing after it, nothing is erased.
[[noreturn]] void on_end_signal(int number) {
  stop_running_child();
  // Every file is closed here, with what the scan still holds written out first.
  write_out_files_from_signal();
  restore_terminal_from_signal();
  end_by_signal(number);
}

// While a child runs the quit key is the terminal's own again: it ends the run as before.
void on_pause(int number) {
  if (g_child_running.load() != 0) on_end_signal(number);
  detail::break_pending.fetch_or(detail::pause_flag);
}

struct Console {
  bool started = false;
  bool ending = false;
  Program program = Program::patcher;
  bool terminal = false;  // both standard input and output are the terminal
  bool raw = false;       // standard input's terminal settings were changed
  // A stream on a terminal that cannot be drawn on (TERM=dumb): typed bytes are echoed.
  StreamBackend* echo = nullptr;
  bool in_input_line = false;
  int run_status = 0;
  std::string end_note;  // for standard error, after the terminal is restored
  TerminalHost* host = &posix_terminal_host();
  ScreenModel model;
  std::unique_ptr<ConsoleBackend> backend;
  std::unique_ptr<Keyboard> keyboard;
};

// Never destroyed: the exit paths use it up to the last moment.
Console& console() {
  static Console* const state = new Console;
  return *state;
}

// Services used without start_program (tests of other services) get a quiet stream console.
Console& active() {
  Console& c = console();
  if (!c.backend) {
    c.backend = std::make_unique<StreamBackend>(*c.host, STDOUT_FILENO);
    c.keyboard = stream_keyboard(*c.host, STDIN_FILENO);
    c.model.set_listener(&c.backend->listener());
  }
  return c;
}

void show(Console& c) {
  c.backend->show(c.model);
}

void bell(Console& c) {
  c.backend->listener().on_bell();
  show(c);
}

// Through the console output path, shown at once.
void report(Console& c, std::string_view text) {
  c.backend->console_output(c.model, text);
}

std::string_view program_name(Program program) {
  return program == Program::patcher ? "owlpatch" : "owlsave";
}

void restore(Console& c) {
  c.backend->finish(c.model);
  if (c.raw) {
    c.host->leave_raw();
    c.raw = false;
  }
  if (!c.end_note.empty()) {
    c.host->write_output(STDERR_FILENO,
                         std::string(program_name(c.program)) + ": " + c.end_note + "\n");
    c.end_note.clear();
  }
}

[[noreturn]] void finish_run(Console& c, int status) {
  close_all();  // before the end is marked: a "Disk full" met here still gets its report
  c.ending = true;
  restore(c);
  std::exit(status);
}

// Whether a read ends a wait for any key: a key, even one refused, or the end of input.
bool ends_wait(const Keyboard::Read& read) {
  return read.status == Keyboard::Status::key || read.status == Keyboard::Status::refused ||
         read.status == Keyboard::Status::end;
}

// The close of the fatal report: files closed, the key prompt on a terminal, the end (by the
// signal when one is given, so that a calling shell sees it).
[[noreturn]] void end_after_report(Console& c, int status, int signal = 0) {
  close_all();  // before the end is marked: a "Disk full" met here still gets its report
  c.ending = true;
  if (c.terminal) {
    // The prompt stands a moment before keys count: none typed ahead ends the run unread.
    report(c, "\r\nHit any key to return to system");
    c.host->sleep_ms(key_prompt_wait_ms);
    c.keyboard->discard();
    for (;;) {
      const Keyboard::Read read = c.keyboard->next(kLineWaitMs);
      if (ends_wait(read)) break;
      show(c);  // a resized terminal is drawn again while it waits
    }
    report(c, "\r\n");
  }
  restore(c);
  if (signal != 0) end_by_signal(signal);
  std::exit(status);
}

std::string fault_address(const std::source_location& where) {
  std::uint32_t hash = 2166136261u;
  for (const char* p = where.file_name(); *p != '\0'; ++p) {
    hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
  }
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", ((hash >> 16) ^ hash) & 0xFFFFu,
                where.line() & 0xFFFFu);
  return text;
}

// Whether Ctrl+C asks the current wait of input_line to stop the run.
bool line_break_requested(const Console& c) {
  return c.program == Program::converter && c.in_input_line && g_line_break.load() != 0;
}

[[noreturn]] void stop_on_break();

void heed_breaks(const Console& c) {
  check_break();
  if (line_break_requested(c)) stop_on_break();
}

// Takes back a pause signalled by the terminal; whether one was in force.
bool take_pause() {
  return (detail::break_pending.fetch_and(~detail::pause_flag) & detail::pause_flag) != 0;
}

// Ctrl+S: nothing moves until the next key, which is swallowed too (the pause key again is
// that key).
void pause_until_key(Console& c) {
  take_pause();
  for (;;) {
    const Keyboard::Read read = c.keyboard->next(kLineWaitMs);
    if (ends_wait(read) || take_pause()) return;
    if ((detail::break_pending.load() & detail::break_flag) != 0 || line_break_requested(c)) {
      return;
    }
    show(c);
  }
}

// A key read while a signalled pause is in force came after the pause key: it ends the pause
// and is swallowed. (A pause key typed in the instant after the read is taken the same way.)
bool ends_signalled_pause(const Keyboard::Read& read) {
  return read.status == Keyboard::Status::key && take_pause();
}

bool is_pause_key(const Console& c, const std::string& key) {
  return c.keyboard->typed() && key == "\x13";
}

// One line as it stands in redirected input; nullopt at its end.
std::optional<std::string> read_stream_line(Console& c) {
  std::string line;
  bool any = false;
  for (;;) {
    const Keyboard::Read read = c.keyboard->next(kLineWaitMs);
    heed_breaks(c);
    if (read.status == Keyboard::Status::end) {
      if (!any) return std::nullopt;
      return line;
    }
    if (read.status != Keyboard::Status::key) continue;
    any = true;
    if (read.key == "\r") return line;
    // The bytes the line editor refuses never reach the item; a stream has no bell for them.
    if (!enters_line(static_cast<unsigned char>(read.key[0]))) continue;
    if (line.size() < kMaxInputLine) line += read.key;
  }
}

// What a plain terminal shows for a change of the typed line: the bytes no longer in it
// erased from the end (backspace, blank, backspace), then the new ones as typed.
std::string echo_of_change(std::string_view shown, std::string_view line) {
  std::size_t same = 0;
  while (same < shown.size() && same < line.size() && shown[same] == line[same]) ++same;
  std::string bytes;
  for (std::size_t i = same; i < shown.size(); ++i) bytes += "\b \b";
  bytes += line.substr(same);
  return bytes;
}

// One line typed with the line editor; shown live when the screen is the terminal, echoed
// when it is a terminal in stream mode.
std::string edit_line(Console& c, const std::source_location& where) {
  LineEditor editor;
  ScreenModel& model = c.model;
  int start_row = model.row();
  const int start_column = model.column();
  std::uint64_t scrolls = model.window_scrolls();
  std::size_t shown_length = 0;
  std::string echoed;

  auto follow_scrolls = [&] {
    start_row -= static_cast<int>(model.window_scrolls() - scrolls);
    scrolls = model.window_scrolls();
  };
  auto place_cursor = [&] {
    int row = start_row;
    int column = start_column;
    if (!(start_column > ScreenModel::kColumns && editor.line().empty())) {
      // Column 81 means the line begins on the next row.
      const int base =
          start_column > ScreenModel::kColumns ? ScreenModel::kColumns : start_column - 1;
      const int offset = base + static_cast<int>(editor.cursor());
      row = start_row + offset / ScreenModel::kColumns;
      column = offset % ScreenModel::kColumns + 1;
    }
    while (row > ScreenModel::kWindowRows) {
      model.scroll_window();
      follow_scrolls();
      --row;
    }
    model.set_position(row, column);
  };
  auto redraw = [&] {
    model.set_position(start_row, start_column);
    model.write(editor.line());
    if (shown_length > editor.line().size()) {
      model.write(std::string(shown_length - editor.line().size(), ' '));
    }
    follow_scrolls();
    shown_length = editor.line().size();
    place_cursor();
    show(c);
  };

  place_cursor();
  show(c);
  for (;;) {
    const Keyboard::Read read = c.keyboard->next(kLineWaitMs);
    if (ends_signalled_pause(read)) continue;
    heed_breaks(c);
    switch (read.status) {
      case Keyboard::Status::end:
        fatal_error(error::input_past_end, where);
      case Keyboard::Status::refused:
        bell(c);
        continue;
      case Keyboard::Status::none:
      case Keyboard::Status::interrupted:
        show(c);
        continue;
      case Keyboard::Status::key:
        break;
    }
    if (is_pause_key(c, read.key)) {
      pause_until_key(c);
      continue;
    }
    switch (editor.press(read.key)) {
      case LineEditor::Result::bell:
        bell(c);
        break;
      case LineEditor::Result::edited:
        if (c.terminal) redraw();
        if (c.echo != nullptr) {
          c.echo->echo(echo_of_change(echoed, editor.line()));
          echoed = editor.line();
        }
        break;
      case LineEditor::Result::done:
        if (c.terminal) {
          model.set_position(start_row, start_column);
          model.write(editor.line());  // leaves the position behind the line
          follow_scrolls();
        }
        return editor.line();
    }
  }
}

void stop_on_break() {
  Console& c = active();
  if (c.ending) std::_Exit(130);
  detail::break_pending.store(0);
  g_line_break.store(0);
  c.keyboard->discard();
  // A stream gets no key prompt after it: the line end keeps the caller's next line apart.
  report(c, c.terminal ? "*Break*" : "*Break*\r\n");
  end_after_report(c, 128 + SIGINT, SIGINT);
}

}  // namespace

namespace detail {
void break_at_call(long calls) {
  g_calls_to_break = calls;
  break_pending.fetch_or(countdown_flag);
}

void heed_flags() {
  if ((break_pending.load() & countdown_flag) != 0 && --g_calls_to_break <= 0) {
    break_pending.fetch_and(~countdown_flag);
    break_pending.fetch_or(break_flag);
  }
  const int flags = break_pending.load();
  if ((flags & break_flag) != 0) stop_on_break();
  if ((flags & pause_flag) != 0) {
    pause_until_key(active());
    if ((break_pending.load() & break_flag) != 0) stop_on_break();  // Ctrl+C in the pause
  }
}
}  // namespace detail

void start_program(Program program) {
  Console& c = console();
  TerminalHost& host = *c.host;
  c.program = program;
  g_converter.store(program == Program::converter ? 1 : 0);
  const bool input_terminal = host.is_terminal(STDIN_FILENO);
  const bool output_terminal = host.is_terminal(STDOUT_FILENO);

  bool described = false;  // terminfo knows this terminal
  if (input_terminal && output_terminal) {
    described = terminfo::setup(STDOUT_FILENO);
    // Without cursor addressing the screen cannot be drawn: the run goes on as a stream.
    c.terminal = described && terminfo::text("cup") != nullptr;
  } else if (input_terminal) {
    described = terminfo::setup(STDIN_FILENO);
  }
  if (c.terminal) {
    int rows = 0, columns = 0;
    if (host.size(STDOUT_FILENO, rows, columns) &&
        (rows < ScreenModel::kRows || columns < ScreenModel::kColumns)) {
      const std::string message =
          std::string(program_name(program)) +
          ": the terminal must have at least 80 columns and 25 rows; it has " +
          std::to_string(columns) + " columns and " + std::to_string(rows) + " rows\n";
      host.write_output(STDERR_FILENO, message);
      std::exit(1);
    }
  }

  if (c.terminal) {
    auto backend = std::make_unique<TerminalBackend>(host, STDOUT_FILENO);
    set_signal_exit_bytes(backend->exit_bytes());
    c.backend = std::move(backend);
  } else {
    auto backend = std::make_unique<StreamBackend>(host, STDOUT_FILENO);
    if (input_terminal && output_terminal) c.echo = backend.get();
    c.backend = std::move(backend);
  }
  c.model.set_listener(&c.backend->listener());
  if (input_terminal) {
    c.keyboard = terminal_keyboard(
        host, STDIN_FILENO, described ? terminfo_sequences() : std::vector<KeyDecoder::Sequence>{});
    c.raw = host.enter_raw(STDIN_FILENO);
  } else {
    c.keyboard = stream_keyboard(host, STDIN_FILENO);
  }
  detail::break_pending.store(0);
  g_line_break.store(0);
  host.install_signal_handlers(on_interrupt, c.terminal ? TerminalBackend::window_changed : nullptr,
                               on_end_signal, c.raw ? on_pause : nullptr);
  c.started = true;
  close_all();
}

void clear_screen() {
  check_break();
  Console& c = active();
  c.model.clear_screen();
  show(c);
}

void set_color(int foreground, int background, int border, std::source_location where) {
  check_break();
  Console& c = active();
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15 || border < 0 ||
      border > 15) {
    fatal_error(error::illegal_function_call, where);
  }
  c.model.set_color(foreground, background, border);
}

void print_text(std::string_view text) {
  check_break();
  Console& c = active();
  c.model.print_text(text);
  show(c);
}

void print_line(std::string_view text) {
  check_break();
  Console& c = active();
  c.model.print_line(text);
  show(c);
}

Text input_line(std::string_view prompt, std::source_location where) {
  check_break();
  Console& c = active();
  g_line_break.store(0);  // only a Ctrl+C during the wait counts
  c.in_input_line = true;
  for (;;) {
    c.model.write(prompt);
    c.model.write("? ");
    show(c);
    std::string line;
    if (c.keyboard->typed()) {
      line = edit_line(c, where);
      if (c.echo != nullptr) {
        c.echo->take_silently(c.model, line);  // shown as it was typed
      } else if (!c.terminal) {
        c.model.write(line);  // the stream shows the accepted line once
      }
    } else {
      std::optional<std::string> got = read_stream_line(c);
      if (!got) fatal_error(error::input_past_end, where);
      line = *got;
      c.model.write(line);
    }
    c.model.line_end();
    show(c);
    if (std::optional<std::string> item = clean_up_item(line)) {
      c.in_input_line = false;
      return *item;
    }
    c.model.line_end();
    c.model.write("Redo from start");
    c.model.line_end();
    show(c);
  }
}

Text poll_key() {
  check_break();
  Console& c = active();
  int wait = kPollWaitMs;
  for (;;) {
    const Keyboard::Read read = c.keyboard->next(wait);
    wait = 0;
    switch (read.status) {
      case Keyboard::Status::key:
        if (ends_signalled_pause(read)) continue;
        if (is_pause_key(c, read.key)) {
          pause_until_key(c);
          check_break();
          continue;
        }
        return read.key;
      case Keyboard::Status::refused:
        bell(c);
        return {};
      case Keyboard::Status::none:
        return {};
      case Keyboard::Status::interrupted:
        check_break();
        show(c);
        return {};
      case Keyboard::Status::end:
        end_program();
    }
  }
}

void set_run_status(int status) {
  active().run_status = status;
}

void end_program() {
  check_break();
  Console& c = active();
  finish_run(c, c.run_status);
}

void fatal_error(int number, std::source_location where) {
  Console& c = active();
  if (c.ending) {
    // A failure while the run is already ending: nothing more can be reported.
    restore(c);
    std::_Exit(number);
  }
  c.ending = true;
  std::string text = "\r\n";
  text += error_message(number);
  text += " in ";
  if (c.program == Program::patcher) text += "line No line number in ";
  text += "module ";
  text += c.program == Program::patcher ? "OWLPATCH" : "OWLSAVE ";
  text += " at address ";
  text += fault_address(where);
  text += "\r\n";
  report(c, text);
  end_after_report(c, number);
}

namespace console_link {

void write_console(std::string_view bytes) {
  Console& c = active();
  report(c, bytes);
}

void release_terminal() {
  Console& c = active();
  c.backend->before_child(c.model);
  if (c.raw) c.host->leave_raw();
  g_child_running.store(1);
}

void reclaim_terminal() {
  Console& c = active();
  if (c.raw) c.host->enter_raw(STDIN_FILENO);
  g_child_running.store(0);
  if (c.started) {
    c.host->install_signal_handlers(on_interrupt, nullptr, nullptr, nullptr);
  }
  c.backend->after_child(c.model);
}

void note_after_end(std::string_view line) {
  active().end_note = line;
}

bool stream_mode() {
  return !active().terminal;
}

}  // namespace console_link
}  // namespace owl
