// Turns the bytes a terminal sends into the key texts of poll_key. Pure: bytes in, keys out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/key_codes.h"

namespace owl {

class KeyDecoder {
 public:
  using Sequence = key_code::Sequence;  // what the terminal sends, and the key text
  struct Decoded {
    enum class Kind { none, key, refused } kind = Kind::none;  // refused: no CP437 form
    std::string text;  // the key text; for refused, the bytes that were refused
  };

  // The given sequences (read from terminfo) first, then the xterm and Linux-console forms;
  // where two keys share bytes the plainer key wins.
  explicit KeyDecoder(std::vector<Sequence> terminal_sequences = {});

  // Appends bytes read from the terminal.
  void feed(std::string_view bytes);

  // The next key, if the bytes fed so far hold one. While the bytes could still be the start
  // of a longer sequence, nothing is returned unless input_idle (no byte came within the short
  // wait): then a lone Esc is the Esc key, and an unknown sequence is dropped. A complete
  // control sequence that names no key here is dropped whole, as soon as it is complete.
  Decoded next(bool input_idle);

  // Whether bytes are waiting that do not yet make a key.
  bool pending() const;

 private:
  std::vector<Sequence> sequences_;
  std::string buffer_;
};

}  // namespace owl
