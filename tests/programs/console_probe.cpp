// Runs the console services from a script of steps given as arguments, so that tests can see
// them in a terminal or a stream. The first argument names the program: patcher or converter.
//   clear | color:F,B,R | text:T | line:T | input:PROMPT (shows "[item]") | key (waits for a
//   key, shows its codes) | keys:N | status:N | fatal:N | spin (check_break forever) |
//   ticks (forever: 1000 check_breaks, then "tick N" alone on the screen and a 2 ms sleep) |
//   console:T | signal:N | end
// Texts take \xHH, \r, \n and \\ escapes.
#include <time.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "converter/program_info.h"
#include "patcher/program_info.h"
#include "services/console/console.h"
#include "services/console_link.h"

namespace {

std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    if (next == 'r') {
      out += '\r';
    } else if (next == 'n') {
      out += '\n';
    } else if (next == 'x' && i + 2 < text.size() + 1) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += next;
    }
  }
  return out;
}

std::string codes(std::string_view key) {
  std::string shown = "key";
  for (char c : key) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned char>(c));
    shown += hex;
  }
  return shown;
}

std::string wait_key() {
  for (;;) {
    owl::check_break();
    std::string key = owl::poll_key();
    if (!key.empty()) return key;
  }
}

// Described as the two programs describe themselves.
constexpr const owl::ProgramInfo& kPatcher = owl::kOwlpatch;
constexpr const owl::ProgramInfo& kConverter = owl::kOwlsave;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string_view which = argv[1];
  owl::start_program(which == "converter" ? kConverter : kPatcher);
  for (int i = 2; i < argc; ++i) {
    const std::string step = argv[i];
    const std::size_t colon = step.find(':');
    const std::string verb = step.substr(0, colon);
    const std::string arg = colon == std::string::npos ? "" : unescape(step.substr(colon + 1));
    if (verb == "clear") {
      owl::clear_screen();
    } else if (verb == "color") {
      int f = 0, b = 0, r = 0;
      if (std::sscanf(arg.c_str(), "%d,%d,%d", &f, &b, &r) < 1) return 2;
      owl::set_color(f, b, r);
    } else if (verb == "text") {
      owl::print_text(arg);
    } else if (verb == "line") {
      owl::print_line(arg);
    } else if (verb == "input") {
      const owl::Text item = owl::input_line(arg);
      owl::print_line("[" + item + "]");
    } else if (verb == "key") {
      owl::print_line(codes(wait_key()));
    } else if (verb == "keys") {
      for (int n = std::atoi(arg.c_str()); n > 0; --n) owl::print_line(codes(wait_key()));
    } else if (verb == "status") {
      owl::set_run_status(std::atoi(arg.c_str()));
    } else if (verb == "fatal") {
      owl::fatal_error(std::atoi(arg.c_str()));
    } else if (verb == "spin") {
      // Shown first, as the programs show the screen before their long work (a file opened).
      owl::console_link::show_screen();
      for (;;) owl::check_break();
    } else if (verb == "ticks") {
      owl::console_link::show_screen();  // what came before, as for spin
      for (long tick = 0;; ++tick) {
        for (int check = 0; check < 1000; ++check) owl::check_break();
        owl::clear_screen();
        owl::print_text("tick " + std::to_string(tick));
        owl::console_link::show_screen();  // a drawn screen shows prints only when asked
        timespec pause{0, 2'000'000};
        ::nanosleep(&pause, nullptr);
      }
    } else if (verb == "console") {
      owl::console_link::write_console(arg);
    } else if (verb == "signal") {
      std::raise(std::atoi(arg.c_str()));
    } else if (verb == "end") {
      owl::end_program();
    } else {
      return 2;
    }
  }
  owl::end_program();
}
