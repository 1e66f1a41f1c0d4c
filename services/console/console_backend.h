// What shows the screen model: the host's drawn screen, or a plain text stream. Another
// backend (a native console window) fits the host's side without touching the model or the
// programs.
#pragma once

#include <memory>
#include <string_view>

#include "services/console/screen_model.h"
#include "services/host/drawn_screen.h"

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
  // After it: the cursor taken as the output position, everything drawn again (every cell
  // when it ended by a signal).
  virtual void after_child(ScreenModel& model, bool signalled) = 0;

  // At the end of a run: the last screen left in view, the cursor where the shell's prompt
  // goes, the display as it was found.
  virtual void finish(const ScreenModel& model) = 0;
};

// The host's drawn screen shown from the model: the model changed first where a step changes
// it (the console output path, the cursor after a child), then the host handed its view with
// the bells rung since the last.
std::unique_ptr<ConsoleBackend> drawn_backend(std::unique_ptr<host::DrawnScreen> screen);

}  // namespace owl
