// Fuzzes the key decoder with arbitrary terminal bytes in arbitrary pieces. Whatever the
// bytes, every key is one character or 0 and a known scan code, the decoder drains once input
// is idle, and the keys do not depend on how the bytes were split while more kept coming.
//
// Input: byte 0 picks the terminal (bits 3-4) and the number of piece sizes (bits 0-2); that
// many bytes of piece sizes follow; the rest are the terminal's bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "services/console/key_decoder.h"
#include "services/host/posix/terminfo.h"

// Last: term.h defines many short macros.
#include <curses.h>
#include <term.h>

namespace {

using Kind = owl::KeyDecoder::Decoded::Kind;

struct Event {
  Kind kind;
  std::string text;
  bool operator==(const Event&) const = default;
};

// Decoders as made for three terminals: none known (the built-in forms only), and two real
// ones; each input starts from a copy.
std::array<owl::KeyDecoder, 3> fresh;

std::vector<owl::KeyDecoder::Sequence> terminal_table(const char* name) {
  int status = 0;
  if (setupterm(name, -1, &status) != OK) return {};
  std::vector<owl::KeyDecoder::Sequence> table = owl::terminfo_sequences();
  del_curterm(cur_term);
  return table;
}

bool known_scan_code(unsigned char code) {
  return code == 15 || (code >= 16 && code <= 25) || (code >= 30 && code <= 38) ||
         (code >= 44 && code <= 50) || (code >= 59 && code <= 68) || code == 71 || code == 72 ||
         code == 73 || code == 75 || code == 77 || (code >= 79 && code <= 83) ||
         (code >= 84 && code <= 113) || (code >= 115 && code <= 119) || code == 132 ||
         code == 133 || code == 134;
}

std::string hex(std::string_view bytes) {
  std::string out;
  char cell[4];
  for (unsigned char c : bytes) {
    std::snprintf(cell, sizeof cell, "%02x ", c);
    out += cell;
  }
  return out;
}

[[noreturn]] void fail(std::string_view what, std::string_view bytes, std::string_view text) {
  std::fprintf(stderr, "key_decoder_fuzz: %s\n  bytes: %s\n  key: %s\n", std::string(what).c_str(),
               hex(bytes).c_str(), hex(text).c_str());
  std::abort();
}

// Takes every key the decoder has now; with input_idle, until nothing is left.
void drain(owl::KeyDecoder& decoder, bool idle, std::vector<Event>& events,
           std::string_view bytes) {
  for (std::size_t turns = 0;; ++turns) {
    // Every key or refusal consumes at least one byte.
    if (turns > bytes.size() + 1) fail("decoder keeps returning keys", bytes, "");
    owl::KeyDecoder::Decoded decoded = decoder.next(idle);
    if (decoded.kind == Kind::none) {
      if (!decoded.text.empty()) fail("no key, but a text", bytes, decoded.text);
      break;
    }
    const std::string& text = decoded.text;
    if (decoded.kind == Kind::key) {
      if (text.size() != 1 && text.size() != 2) fail("key text not 1 or 2 bytes", bytes, text);
      if (text.size() == 2 && text[0] != '\0') fail("2-byte key not starting with 0", bytes, text);
      if (text.size() == 2 && !known_scan_code(static_cast<unsigned char>(text[1])))
        fail("unknown scan code", bytes, text);
    }
    events.push_back({decoded.kind, text});
  }
  if (idle && decoder.pending()) fail("bytes pending after idle input was drained", bytes, "");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fresh[1] = owl::KeyDecoder(terminal_table("xterm"));
  fresh[2] = owl::KeyDecoder(terminal_table("linux"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  size = std::min<std::size_t>(size, 512);  // keys come in short bursts; longer only slows
  const unsigned table = ((data[0] >> 3) & 3u) % 3u;
  std::size_t piece_count = data[0] & 7u;
  std::size_t at = 1;
  std::vector<std::size_t> pieces;
  for (; piece_count > 0 && at < size; --piece_count, ++at) pieces.push_back(data[at] % 16u + 1u);
  const std::string_view bytes(reinterpret_cast<const char*>(data + at), size - at);

  // All at once.
  std::vector<Event> whole;
  {
    owl::KeyDecoder decoder = fresh[table];
    decoder.feed(bytes);
    drain(decoder, false, whole, bytes);
    drain(decoder, true, whole, bytes);
  }

  // In pieces, more bytes coming after each piece: the same keys.
  std::vector<Event> split;
  {
    owl::KeyDecoder decoder = fresh[table];
    std::size_t from = 0;
    for (std::size_t i = 0; from < bytes.size(); ++i) {
      const std::size_t length = i < pieces.size() ? pieces[i] : bytes.size() - from;
      decoder.feed(bytes.substr(from, length));
      from += std::min(length, bytes.size() - from);
      drain(decoder, false, split, bytes);
    }
    drain(decoder, true, split, bytes);
  }
  if (split != whole) fail("keys depend on how the bytes were split", bytes, "");

  // In pieces, input idle after each one: other keys perhaps, but still well formed and drained.
  {
    owl::KeyDecoder decoder = fresh[table];
    std::vector<Event> idle_events;
    std::size_t from = 0;
    for (std::size_t i = 0; from < bytes.size(); ++i) {
      const std::size_t length = i < pieces.size() ? pieces[i] : bytes.size() - from;
      decoder.feed(bytes.substr(from, length));
      from += std::min(length, bytes.size() - from);
      drain(decoder, true, idle_events, bytes);
    }
  }
  return 0;
}
