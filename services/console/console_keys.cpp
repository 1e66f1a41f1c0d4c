// The keys: poll_key, and the pause that the pause key (Ctrl+S) makes.
#include <string>

#include "services/console/console_state.h"

namespace owl {

namespace {

constexpr int kPollWaitMs = 10;  // poll_key's longest sleep when no key waits

}  // namespace

namespace detail {

// Takes back a pause signalled by the terminal; whether one was in force.
bool take_pause() {
  return (break_pending.fetch_and(~pause_flag) & pause_flag) != 0;
}

// Ctrl+S: nothing moves until the next key, which is swallowed too (the pause key again is
// that key).
void pause_until_key(Console& c) {
  take_pause();
  show(c);
  for (;;) {
    const Keyboard::Read read = c.keyboard->next(kLineWaitMs);
    if (ends_wait(read) || take_pause()) return;
    if ((break_pending.load() & break_flag) != 0 || line_break_requested(c)) {
      return;
    }
    show(c);
  }
}

// A key read while a signalled pause is in force came after the pause key: it ends the pause
// and is swallowed. (A pause key typed in the instant after the read is taken the same way.)
bool ends_signalled_pause(const Keyboard::Read& read) {
  return read.status == Keyboard::Status::key && take_pause();
}

bool is_pause_key(const Console& c, const std::string& key) {
  return c.keyboard->typed() && key == "\x13";
}

}  // namespace detail

namespace {

// The waiting key, as poll_key gives it; false at the end of input.
bool poll_key_or_end(Text& key) {
  key.clear();
  check_break();
  detail::Console& c = detail::active();
  detail::show(c);  // what was printed is seen while the program looks for a key
  int wait = kPollWaitMs;
  for (;;) {
    const Keyboard::Read read = c.keyboard->next(wait);
    wait = 0;
    switch (read.status) {
      case Keyboard::Status::key:
        if (detail::ends_signalled_pause(read)) continue;
        if (detail::is_pause_key(c, read.key)) {
          detail::pause_until_key(c);
          check_break();
          continue;
        }
        key = read.key;
        return true;
      case Keyboard::Status::refused:
        detail::bell(c);
        return true;
      case Keyboard::Status::none:
        return true;
      case Keyboard::Status::interrupted:
        check_break();
        detail::show(c);
        return true;
      case Keyboard::Status::end:
        return false;
    }
  }
}

}  // namespace

Text poll_key() {
  Text key;
  if (!poll_key_or_end(key)) end_program();
  return key;
}

KeyWait wait_for_key_or_end() {
  detail::hung_up.store(0);
  detail::hang_up_kept.store(1);
  for (;;) {
    if (detail::hung_up.load() != 0) return KeyWait::hung_up;
    Text key;
    if (!poll_key_or_end(key)) return KeyWait::input_ended;
    if (!key.empty()) return KeyWait::key;
  }
}

}  // namespace owl
