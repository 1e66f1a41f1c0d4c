// The break check and the fatal report: what every service calls at its entry and at its
// failure. Apart from the console's header, so that the files need not include it.
#pragma once

#include <atomic>
#include <source_location>

#include "services/host/host.h"

namespace owl {

// How long the fatal report's key prompt stands before a key counts: keys typed until then
// are discarded, so that none typed ahead ends the run unread.
inline constexpr int key_prompt_wait_ms = 300;

// Writes the fatal report of the error number, closes every file, waits for a key when both
// standard input and output are the terminal, restores it and ends with the error number.
[[noreturn]] void fatal_error(int number,
                              std::source_location where = std::source_location::current());

namespace detail {
// The flag word that check_break reads: the seam's, since a host sets it too.
using host::break_flag;
using host::break_pending;
using host::countdown_flag;
using host::pause_flag;
using host::resize_flag;
void heed_flags();

// For tests: the calls-th check_break from now (1 is the next) acts as a Ctrl+C pressed just
// before it. The product never sets the bit, so its check_break stays one load.
void break_at_call(long calls);
}  // namespace detail

// Returns at once unless Ctrl+C or the pause key was pressed. Ctrl+C: "*Break*" ends the run
// by SIGINT (a shell sees 130); the pause key: waits for the next key, which is swallowed.
inline void check_break() {
  if (detail::break_pending.load(std::memory_order_relaxed) != 0) [[unlikely]] {
    detail::heed_flags();
  }
}

}  // namespace owl
