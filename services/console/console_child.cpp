// The hand-over of the terminal to a child program and back, and what the other services
// write through the console.
#include "services/console/console_state.h"
#include "services/console_link.h"

namespace owl {

namespace console_link {

void write_console(std::string_view bytes) {
  detail::Console& c = detail::active();
  detail::report(c, bytes);
}

void show_screen() {
  detail::show(detail::active());
}

void release_terminal() {
  detail::Console& c = detail::active();
  c.backend->before_child(c.model);
  if (c.raw) c.host->leave_raw();
  detail::child_running.store(1);
}

void reclaim_terminal(bool signalled) {
  detail::Console& c = detail::active();
  if (c.raw) c.host->enter_raw();
  detail::child_running.store(0);
  if (c.started) {
    host::SignalHandlers handlers;
    handlers.on_interrupt = detail::on_interrupt;
    c.host->install_signal_handlers(handlers);
  }
  c.backend->after_child(c.model, signalled);
}

void note_after_end(std::string_view line) {
  detail::active().end_note = line;
}

void note_in_report(std::string_view line) {
  detail::active().report_note = line;
}

void child_interrupted() {
  // As the run's own Ctrl+C handler would take it had the child not had Ctrl+C to itself.
  if (detail::typed_line_only.load() == 0) detail::break_pending.fetch_or(detail::break_flag);
}

std::string_view program_name() {
  return detail::active().name;
}

bool stream_mode() {
  return !detail::active().terminal;
}

}  // namespace console_link

}  // namespace owl
