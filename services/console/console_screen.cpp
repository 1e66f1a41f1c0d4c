// The screen operations: clear_screen, set_color and the printed text, all on the model.
#include "services/console/console_state.h"
#include "services/errors.h"

namespace owl {

using detail::active;
using detail::printed;

void clear_screen() {
  // Breaks are heeded before the model changes, here and in the other calls of this file.
  check_break();
  detail::Console& c = active();
  c.model.clear_screen();
  printed(c);
}

void set_color(int foreground, int background, int border, std::source_location where) {
  check_break();
  detail::Console& c = active();
  // The check comes before the model is touched: set_color(32, 0, 0) ends in the fatal report and
  // the old colours stand.
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15 || border < 0 ||
      border > 15) {
    fatal_error(error::illegal_function_call, where);
  }
  // No printed call follows, so a stream writes nothing on account of this call.
  c.model.set_color(foreground, background, border);
}

void print_text(std::string_view text) {
  check_break();
  detail::Console& c = active();
  c.model.print_text(text);
  printed(c);
}

void print_line(std::string_view text) {
  check_break();
  detail::Console& c = active();
  c.model.print_line(text);
  printed(c);
}

}  // namespace owl
