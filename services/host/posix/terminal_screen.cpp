// The POSIX host's drawn screen and keys: the terminal described by terminfo.
#include <unistd.h>

#include <vector>

#include "services/console/console_backend.h"
#include "services/console/keyboard.h"
#include "services/host/posix/terminal_backend.h"
#include "services/host/posix/terminfo.h"
#include "services/key_codes.h"

namespace owl {
namespace {

// Whether the description set up last for the run knows the terminal.
bool g_described = false;

std::string ext(int code) {
  return key_code::extended(code);
}

std::string f_key(int n) {
  return key_code::extended(key_code::function_key(n));
}

}  // namespace

std::vector<KeyDecoder::Sequence> terminfo_sequences() {
  // kf13 and up are left out: terminals number their Shift and Ctrl function keys differently.
  struct Cap {
    const char* name;
    std::string key;
  };
  std::vector<Cap> caps = {
      {"kf1", f_key(1)},
      {"kf2", f_key(2)},
      {"kf3", f_key(3)},
      {"kf4", f_key(4)},
      {"kf5", f_key(5)},
      {"kf6", f_key(6)},
      {"kf7", f_key(7)},
      {"kf8", f_key(8)},
      {"kf9", f_key(9)},
      {"kf10", f_key(10)},
      {"kf11", f_key(11)},
      {"kf12", f_key(12)},
      {"khome", ext(key_code::home)},
      {"kcuu1", ext(key_code::up)},
      {"kpp", ext(key_code::page_up)},
      {"kcub1", ext(key_code::left)},
      {"kcuf1", ext(key_code::right)},
      {"kend", ext(key_code::end)},
      {"kcud1", ext(key_code::down)},
      {"knp", ext(key_code::page_down)},
      {"kich1", ext(key_code::insert)},
      {"kdch1", ext(key_code::del)},
      {"kcbt", ext(key_code::shift_tab)},
      {"kent", "\r"},
      {"kbs", "\b"},
      {"kLFT5", ext(key_code::ctrl_left)},
      {"kRIT5", ext(key_code::ctrl_right)},
      {"kEND5", ext(key_code::ctrl_end)},
      {"kNXT5", ext(key_code::ctrl_page_down)},
      {"kHOM5", ext(key_code::ctrl_home)},
      {"kPRV5", ext(key_code::ctrl_page_up)},
  };
  std::vector<KeyDecoder::Sequence> out;
  for (const Cap& cap : caps) {
    const char* value = terminfo::text(cap.name);
    if (value == nullptr || *value == '\0') continue;
    out.push_back({value, cap.key});
  }
  return out;
}

DrawnScreen open_drawn_screen(host::Terminal& terminal) {
  g_described = terminfo::setup(STDOUT_FILENO);
  // Without cursor addressing the screen cannot be drawn.
  if (!g_described || terminfo::text("cup") == nullptr) return {};
  auto backend = std::make_unique<TerminalBackend>(terminal, host::Stream::output);
  terminal.set_signal_exit_bytes(backend->exit_bytes());
  return {std::move(backend), TerminalBackend::window_changed};
}

std::unique_ptr<Keyboard> open_terminal_keyboard(host::Terminal& terminal) {
  // With the output a terminal too, the drawn screen has set up the description already.
  if (!terminal.is_terminal(host::Stream::output)) g_described = terminfo::setup(STDIN_FILENO);
  return terminal_keyboard(
      terminal, g_described ? terminfo_sequences() : std::vector<KeyDecoder::Sequence>{});
}

}  // namespace owl
