// The Windows console host in a small program, for the pty tests under wine. On a console:
// the screen model drawn by the console backend (a title in yellow on blue with code page 437
// bytes B0 CD 82 DB E1, then a blinking " blink", then "ready"), and one line per key from
// the console keyboard ("key" and its bytes in hex, or "refused") until q; o writes "one",
// "two" and "three" through the console output path; m shows the console's input mode as the
// console reports it ("mode" and four hex digits); r leaves the raw mode and enters it again,
// showing the mode found at the start and the one put back ("found X back Y"); Ctrl+C shows *Break*
// and ends as a break does (status 130). A console smaller than 80x25: "small COLUMNSxROWS" on
// standard error and status 1. A pipe or a file on either side: the stream backend and keyboard of
// the terminal hosts on the Windows standard streams, the same lines as text, to the end of input.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "services/console/byte_keyboards.h"
#include "services/console/console_backend.h"
#include "services/console/screen_model.h"
#include "services/console/stream_backend.h"
#include "services/host/windows/terminal.h"

namespace {

std::atomic<int> g_break{0};

void on_interrupt(int) {
  g_break.store(1);
}

void on_end(int number) {
  owl::host::host_terminal().restore_from_signal();
  owl::host::host_terminal().end_by_signal(number);
}

std::string mode_hex(DWORD mode) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04lX", static_cast<unsigned long>(mode));
  return digits;
}

DWORD console_mode() {
  DWORD mode = 0;
  GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
  return mode;
}

std::string hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (char c : bytes) {
    std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
    out += two;
  }
  return out;
}

}  // namespace

int main() {
  owl::host::Terminal& host = owl::host::host_terminal();
  const bool console =
      host.is_terminal(owl::host::Stream::input) && host.is_terminal(owl::host::Stream::output);
  owl::ScreenModel model;
  std::unique_ptr<owl::ConsoleBackend> backend;
  std::unique_ptr<owl::Keyboard> keys;
  const DWORD found = console_mode();
  if (console) {
    int rows = 0, columns = 0;
    if (host.size(rows, columns) &&
        (rows < owl::ScreenModel::kRows || columns < owl::ScreenModel::kColumns)) {
      host.write_output(owl::host::Stream::error,
                        "small " + std::to_string(columns) + "x" + std::to_string(rows) + "\n");
      return 1;
    }
    backend = owl::drawn_backend(owl::host::windows::console_screen(host));
    keys = owl::host::windows::console_keyboard(host);
    host.enter_raw();
  } else {
    backend = std::make_unique<owl::StreamBackend>(host, owl::host::Stream::output);
    keys = owl::stream_keyboard(host);
  }
  model.set_listener(&backend->listener());
  owl::host::SignalHandlers handlers;
  handlers.on_interrupt = on_interrupt;
  handlers.on_end = on_end;
  host.install_signal_handlers(handlers);

  const auto finish = [&] {
    backend->finish(model);
    host.leave_raw();
  };
  model.clear_screen();
  model.set_color(14, 1, 0);
  model.print_text("Owl host \xB0\xCD\x82\xDB\xE1");
  model.set_color(26, 0, 0);
  model.print_line(" blink");
  model.set_color(7, 0, 0);
  model.print_line("ready");
  backend->show(model);
  for (;;) {
    const owl::Keyboard::Read read = keys->next(10);
    if (g_break.load() != 0) {
      backend->console_output(model, "*Break*");
      finish();
      host.end_by_signal(owl::host::interrupt_signal);
    }
    switch (read.status) {
      case owl::Keyboard::Status::end:
        finish();
        return 0;
      case owl::Keyboard::Status::refused:
        model.print_line("refused");
        break;
      case owl::Keyboard::Status::key:
        if (read.key == "q") {
          finish();
          return 0;
        }
        if (read.key == "m") {
          model.print_line("mode " + mode_hex(console_mode()));
        } else if (read.key == "r") {
          host.leave_raw();
          const DWORD back = console_mode();
          host.enter_raw();
          model.print_line("found " + mode_hex(found) + " back " + mode_hex(back));
        } else if (read.key == "o") {
          backend->console_output(model, "one\r\ntwo\nthree\r");
        } else {
          model.print_line("key " + hex(read.key));
        }
        break;
      case owl::Keyboard::Status::none:
      case owl::Keyboard::Status::interrupted:
        continue;
    }
    backend->show(model);
  }
}
