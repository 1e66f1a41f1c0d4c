// What shows the screen model: a terminal drawn in full, or a plain text stream. Another
// backend (a native console window) fits here without touching the model or the programs.
#pragma once

#include <memory>
#include <string_view>

#include "services/host/host.h"

#include "services/console/screen_model.h"

namespace owl {

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;

  // Follows the text-window output of the model (characters, line ends, bells).
  virtual ScreenListener& listener() = 0;

  // Brings what is shown up to date with the model.
  virtual void show(const ScreenModel& model) = 0;

  // Bytes through the console output path of the model, shown at once.
  virtual void console_output(ScreenModel& model, std::string_view bytes) = 0;

  // Before a child program runs: the cursor at the output position, plain attributes.
  virtual void before_child(const ScreenModel& model) = 0;
  // After it: the cursor taken as the output position, everything drawn again.
  virtual void after_child(ScreenModel& model) = 0;

  // At the end of a run: the last screen left in view, the cursor where the shell's prompt
  // goes, the display as it was found.
  virtual void finish(const ScreenModel& model) = 0;
};

// The screen of a run whose standard input and output are both the terminal, as the host
// draws it (one per host, in services/host/<host>/): the backend, and the handler that the
// terminal's size changes need (none when it needs none). No backend when the terminal cannot
// be drawn on: the run then goes on as a stream.
struct DrawnScreen {
  std::unique_ptr<ConsoleBackend> backend;
  void (*on_resize)(int) = nullptr;
};
DrawnScreen open_drawn_screen(host::Terminal& terminal);

}  // namespace owl
