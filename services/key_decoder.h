// Turns the bytes a terminal sends into the key texts of poll_key. Pure: bytes in, keys out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace owl {

class KeyDecoder {
 public:
  struct Sequence {
    std::string bytes;  // what the terminal sends
    std::string key;    // the key text: one character, or "\0" and the scan code
  };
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

// Code page 437 byte of a Unicode code point (0 when it has none); and back, for bytes 0..255:
// bytes 1..31 and 127 give their code page glyphs, byte 0 a blank.
unsigned char cp437_from_unicode(char32_t code_point);
char32_t unicode_from_cp437(unsigned char byte);

// Appends the UTF-8 form of a code point of the Basic Multilingual Plane.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace owl
