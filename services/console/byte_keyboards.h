// The console's keyboards that read bytes, beside the host's own that reads key events: a
// terminal in raw mode (byte sequences decoded into poll_key's key texts), or a redirected
// input stream (every byte one key, a line end one Enter).
#pragma once

#include <memory>
#include <vector>

#include "services/console/key_decoder.h"
#include "services/host/host.h"
#include "services/host/keyboard.h"

namespace owl {

using host::Keyboard;

// Keys of the terminal's byte input; decoded with the sequences given (from its description).
std::unique_ptr<Keyboard> terminal_keyboard(host::Terminal& terminal,
                                            std::vector<KeyDecoder::Sequence> sequences);
// Keys of a redirected input stream.
std::unique_ptr<Keyboard> stream_keyboard(host::Terminal& terminal);

// The keys of the terminal on standard input: the host's own keyboard, or its byte input
// decoded with the sequences the host gives.
std::unique_ptr<Keyboard> open_terminal_keyboard(host::Terminal& terminal);

}  // namespace owl
