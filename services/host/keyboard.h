// Where keys come from: a terminal's byte input decoded, a redirected input stream, or a host
// that reads key events itself (a console window).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "services/host/host.h"
#include "services/key_codes.h"

namespace owl::host {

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

// The keys of the terminal on standard input, as the host has them (one per host, in
// services/host/<host>/host.cpp): its own keyboard when it reads key events itself, else the
// sequences of its terminal's description, by which its byte input is decoded.
struct TerminalKeys {
  std::unique_ptr<Keyboard> keyboard;
  std::vector<key_code::Sequence> sequences;
};
TerminalKeys open_terminal_keys(Terminal& terminal);

}  // namespace owl::host
