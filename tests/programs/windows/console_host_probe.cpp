// The Windows console host in a small program, for the pty tests under wine. On a console:
// the screen model drawn by the console backend (a title in yellow on blue with code page 437
// bytes B0 CD 82 DB E1, then a blinking " blink", then "ready"), and one line per key from
// the console keyboard ("key" and its bytes in hex, or "refused") until q; o writes "one",
// "two" and "three" through the console output path; Ctrl+C shows *Break* and ends as a
// break does (status 130). A console smaller than 80x25: "small COLUMNSxROWS" on standard
// error and status 1. A pipe or a file on either side: the stream backend and keyboard of the
// terminal hosts on the Windows standard streams, the same lines as text, to the end of input.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "services/host/windows/console_host.h"
#include "services/screen_model.h"
#include "services/stream_backend.h"

namespace {

// Today's stream backend and keyboard of the terminal hosts take the terminal through this
// older interface: the host's terminal behind it, descriptors 0, 1 and 2 as its streams.
class OnHostTerminal final : public owl::TerminalHost {
 public:
  explicit OnHostTerminal(owl::host::Terminal& terminal) : t_(terminal) {}
  bool is_terminal(int fd) override { return t_.is_terminal(stream(fd)); }
  bool size(int, int& rows, int& columns) override { return t_.size(rows, columns); }
  bool enter_raw(int) override { return t_.enter_raw(); }
  void leave_raw() override { t_.leave_raw(); }
  Wait wait_input(int, int timeout_ms) override {
    return static_cast<Wait>(t_.wait_input(timeout_ms));
  }
  std::size_t read_input(int, char* buffer, std::size_t size) override {
    return t_.read_input(buffer, size);
  }
  void discard_input(int) override { t_.discard_input(); }
  void write_output(int fd, std::string_view bytes) override { t_.write_output(stream(fd), bytes); }
  void sleep_ms(int milliseconds) override { t_.sleep_ms(milliseconds); }
  void install_signal_handlers(void (*)(int), void (*)(int), void (*)(int),
                               void (*)(int)) override {}

 private:
  static owl::host::Stream stream(int fd) {
    return fd == 0   ? owl::host::Stream::input
           : fd == 1 ? owl::host::Stream::output
                     : owl::host::Stream::error;
  }
  owl::host::Terminal& t_;
};

std::atomic<int> g_break{0};

void on_interrupt(int) {
  g_break.store(1);
}

void on_end(int number) {
  owl::host::host_terminal().restore_from_signal();
  owl::host::host_terminal().end_by_signal(number);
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
  OnHostTerminal streams(host);
  const bool console =
      host.is_terminal(owl::host::Stream::input) && host.is_terminal(owl::host::Stream::output);
  owl::ScreenModel model;
  std::unique_ptr<owl::ConsoleBackend> backend;
  std::unique_ptr<owl::Keyboard> keys;
  if (console) {
    int rows = 0, columns = 0;
    if (host.size(rows, columns) &&
        (rows < owl::ScreenModel::kRows || columns < owl::ScreenModel::kColumns)) {
      host.write_output(owl::host::Stream::error,
                        "small " + std::to_string(columns) + "x" + std::to_string(rows) + "\n");
      return 1;
    }
    backend = owl::windows::console_backend(host);
    keys = owl::windows::console_keyboard(host);
    host.enter_raw();
  } else {
    backend = std::make_unique<owl::StreamBackend>(streams, 1);
    keys = owl::stream_keyboard(streams, 0);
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
        if (read.key == "o") {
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
