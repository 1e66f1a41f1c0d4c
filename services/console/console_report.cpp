// The fatal report: its text and address, the key prompt after it, and the end of the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/console/console_state.h"
#include "services/drive/files.h"
#include "services/errors.h"

namespace owl {

namespace detail {

void end_after_report(Console& c, int status, int signal) {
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
  if (signal != 0) c.host->end_by_signal(signal);
  std::exit(status);
}

}  // namespace detail

namespace {

// The report's address: a segment from the caller's file, the offset its line.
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

}  // namespace

void fatal_error(int number, std::source_location where) {
  detail::Console& c = detail::active();
  if (c.ending) {
    // A failure while the run is already ending: nothing more can be reported.
    detail::restore(c);
    std::_Exit(number);
  }
  c.ending = true;
  std::string text = "\r\n";
  text += error_message(number);
  text += " in ";
  if (c.reports_line) text += "line No line number in ";
  text += "module ";
  text += c.module;
  text += " at address ";
  text += fault_address(where);
  text += "\r\n";
  if (!c.report_note.empty()) text += c.report_note + "\r\n";
  detail::report(c, text);
  detail::end_after_report(c, number);
}

}  // namespace owl
