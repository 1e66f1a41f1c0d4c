// The host's side of a drawn screen: the terminal drawn in full, or a native console window.
// It is handed the screen as plain data, every rule of the screen applied already; the
// console's own backend (services/console/console_backend.h) chooses between it and a plain
// stream and keeps the screen model, which the host never sees.
#pragma once

#include <memory>

#include "services/host/host.h"
#include "services/screen_cells.h"

namespace owl::host {

class DrawnScreen {
 public:
  virtual ~DrawnScreen() = default;

  // Brings what is shown up to date with the screen, its bells rung.
  virtual void show(const ScreenView& screen) = 0;

  // Before a child program runs: the cursor at the output position, plain attributes.
  virtual void before_child(const ScreenView& screen) = 0;
  // After it (the cursor already taken as the output position): everything drawn again that
  // the child may have changed; every cell when it ended by a signal, since the terminal may
  // have echoed the key that sent it (^C).
  virtual void after_child(const ScreenView& screen, bool signalled) = 0;

  // At the end of a run: the last screen left in view, the cursor where the shell's prompt
  // goes, the display as it was found.
  virtual void finish(const ScreenView& screen) = 0;
};

// The screen of a run whose standard input and output are both the terminal, as the host
// draws it (one per host, in services/host/<host>/host.cpp): the screen, and the handler that
// the terminal's size changes need (none when it needs none). No screen when the terminal
// cannot be drawn on: the run then goes on as a stream.
struct OpenedScreen {
  std::unique_ptr<DrawnScreen> screen;
  void (*on_resize)(int) = nullptr;
};
OpenedScreen open_drawn_screen(Terminal& terminal);

}  // namespace owl::host
