// Where keys come from: a terminal in raw mode (byte sequences decoded into poll_key's key
// texts), or a redirected input stream (every byte one key, a line end one Enter).
#pragma once

#include <memory>
#include <string>

#include "services/console/key_decoder.h"
#include "services/host/host.h"

namespace owl {

class Keyboard {
 public:
  enum class Status { key, none, refused, interrupted, end };
  struct Read {
    Status status = Status::none;
    std::string key;
  };

  virtual ~Keyboard() = default;

  // The next key, waiting up to wait_ms (-1: until a key, the end of input or a signal).
  virtual Read next(int wait_ms) = 0;
  // Drops every key typed ahead.
  virtual void discard() = 0;
  // Whether keys are typed by a person (editing keys act) or come from a stream.
  virtual bool typed() const = 0;
};

// Keys of the terminal's byte input; decoded with the sequences given (from its description).
std::unique_ptr<Keyboard> terminal_keyboard(host::Terminal& terminal,
                                            std::vector<KeyDecoder::Sequence> sequences);
// Keys of a redirected input stream.
std::unique_ptr<Keyboard> stream_keyboard(host::Terminal& terminal);

// The keys of the terminal on standard input, as the host reads them (one per host, in
// services/host/<host>/).
std::unique_ptr<Keyboard> open_terminal_keyboard(host::Terminal& terminal);

}  // namespace owl
