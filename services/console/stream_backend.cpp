#include "services/console/stream_backend.h"

namespace owl {
namespace {

// Runs change on the model with its listener detached: nothing it does reaches the stream.
template <typename Change>
void silently(ScreenModel& model, Change change) {
  ScreenListener* const previous = model.listener();
  model.set_listener(nullptr);
  change();
  model.set_listener(previous);
}

}  // namespace

void StreamBackend::flush() {
  if (pending_.empty()) return;
  host_.write_output(stream_, pending_);
  pending_.clear();
}

void StreamBackend::show(const ScreenModel&) {
  flush();
}

void StreamBackend::console_output(ScreenModel& model, std::string_view bytes) {
  // The model follows the cursor silently; the stream gets the child's text itself.
  silently(model, [&] { model.write_console(bytes); });
  for (char c : bytes) {
    if (c == '\n' && after_cr_) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = c == '\r';
    if (c == '\r' || c == '\n') {
      pending_ += "\r\n";
    } else {
      pending_.push_back(c);
    }
  }
  flush();
}

void StreamBackend::before_child(const ScreenModel&) {
  flush();
  after_cr_ = false;
}

void StreamBackend::after_child(ScreenModel& model, bool) {
  // The line end the screen needs below row 24 is no printed text.
  silently(model, [&] { model.take_cursor_as_position(); });
}

void StreamBackend::echo(std::string_view bytes) {
  flush();
  host_.write_output(stream_, bytes);
}

void StreamBackend::take_silently(ScreenModel& model, std::string_view text) {
  silently(model, [&] { model.write(text); });
}

void StreamBackend::finish(const ScreenModel&) {
  flush();
}

}  // namespace owl
