/*
 * Feeds terminal byte streams to KeyDecoder and compares the keys that come out, each a single
 * character or a NUL followed by a second byte. Bytes go in through feed, and next is then called
 * until it reports none; its flag says whether input has gone idle, which settles an unfinished
 * sequence. The helpers render a whole stream of keys as one line of decimal numbers, so a table
 * row can state it. Later tests build the decoder from terminfo's sequences and check the CP437
 * tables in both directions.
 */
#include "services/console/key_decoder.h"

#include "services/code_page.h"
#include "services/host/posix/terminfo.h"

#include <gtest/gtest.h>
#include <term.h>

#include <cstdlib>

namespace owl {
namespace {

using Kind = KeyDecoder::Decoded::Kind;

// The NUL is built by count and character because a string made from the plain literal "\0" would
// end at once and be empty.
std::string ext(int scan) {
  return std::string(1, '\0') + static_cast<char>(scan);
}

// Every key the bytes give once input is idle, as printable strings ("0,59" for extended keys,
// "?" for a refused character).
std::string decode_all(KeyDecoder& d, bool idle_between = false) {
  std::string out;
  for (;;) {
    KeyDecoder::Decoded k = d.next(idle_between);
    if (k.kind == Kind::none) {
      // None with bytes still pending means an unfinished sequence, so the call below declares
      // idle to settle it. With idle_between set that was already said, and none is the end.
      if (idle_between || !d.pending()) break;
      k = d.next(true);
      // For a cut "\x1b[1;5" the idle call gives none, and the next round stops because nothing is
      // pending any more.
      if (k.kind == Kind::none) continue;  // something was dropped; look again
    }
    if (!out.empty()) out += ' ';
    if (k.kind == Kind::refused) {
      out += '?';
    } else if (k.text.size() == 2 && k.text[0] == '\0') {
      // The cast keeps codes above 127 positive: F11 is 133, which a signed char would print as
      // -123.
      out += "0," + std::to_string(static_cast<unsigned char>(k.text[1]));
    } else {
      out += std::to_string(static_cast<unsigned char>(k.text[0]));
    }
  }
  return out;
}

std::string decode(std::string_view bytes) {
  KeyDecoder d;
  d.feed(bytes);
  return decode_all(d);
}

struct Case {
  const char* name;
  // A std::string with an explicit length can hold the leading NUL of the "NUL dropped" row; a C
  // string would end there.
  std::string bytes;
  std::string keys;
};

TEST(KeyDecoder, TerminalSequencesGiveTheKeyTexts) {
  // In the xterm forms the number after the semicolon is the modifier: 2 is Shift, 3 Alt and 5
  // Ctrl, so "\x1b[1;5P" is Ctrl+F1, 0,94. Some literals are split after an escape because a
  // following a, b or digit would be read as part of the hex number.
  const Case cases[] = {
      {"printable", "aZ ~", "97 90 32 126"},
      {"Enter is CR; LF is Ctrl+J", "\r\n", "13 10"},
      {"Backspace BS and DEL", "\x08\x7f", "8 8"},
      {"Tab", "\t", "9"},
      {"Ctrl letters, Ctrl+S, Ctrl+Z, Ctrl+\\", "\x01\x13\x1a\x1c", "1 19 26 28"},
      {"xterm F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", "0,59 0,60 0,61 0,62"},
      {"VT220 F1-F4", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", "0,59 0,60 0,61 0,62"},
      {"F5-F10", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       "0,63 0,64 0,65 0,66 0,67 0,68"},
      {"F11 F12", "\x1b[23~\x1b[24~", "0,133 0,134"},
      {"Linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", "0,59 0,60 0,61 0,62 0,63"},
      {"xterm Shift Ctrl Alt F1", "\x1b[1;2P\x1b[1;5P\x1b[1;3P", "0,84 0,94 0,104"},
      {"older xterm Shift F4", "\x1bO2S", "0,87"},
      {"xterm Shift Ctrl Alt F10", "\x1b[21;2~\x1b[21;5~\x1b[21;3~", "0,93 0,103 0,113"},
      {"xterm Shift F5", "\x1b[15;2~", "0,88"},
      {"Linux console Shift F3 F10", "\x1b[25~\x1b[34~", "0,86 0,93"},
      {"cursor keys CSI", "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F", "0,72 0,80 0,77 0,75 0,71 0,79"},
      {"cursor keys SS3", "\x1bOA\x1bOB\x1bOC\x1bOD\x1bOH\x1bOF", "0,72 0,80 0,77 0,75 0,71 0,79"},
      {"editing block", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
       "0,71 0,82 0,83 0,79 0,73 0,81"},
      {"rxvt Home End", "\x1b[7~\x1b[8~", "0,71 0,79"},
      {"Ctrl Left Right End Home", "\x1b[1;5D\x1b[1;5C\x1b[1;5F\x1b[1;5H",
       "0,115 0,116 0,117 0,119"},
      {"Ctrl PgDn PgUp", "\x1b[6;5~\x1b[5;5~", "0,118 0,132"},
      {"Shift+Tab", "\x1b[Z", "0,15"},
      {"keypad Enter and digit", "\x1bOM\x1bOt", "13 52"},
      {"Alt letters",
       "\x1bq\x1bp\x1b"
       "a\x1bl\x1bz\x1bm\x1bQ",
       "0,16 0,25 0,30 0,38 0,44 0,50 0,16"},
      {"Alt+O alone", "\x1bO", "0,24"},
      {"lone Esc", "\x1b", "27"},
      {"Esc Esc", "\x1b\x1b", "27 27"},
      {"unknown CSI dropped whole",
       "\x1b[1;2A"
       "x\x1b[99;9~y\x1b[?1;2c",
       "120 121"},
      {"unknown SS3 and Linux form dropped",
       "\x1bOZ\x1b[[Z"
       "a",
       "97"},
      {"Alt with a non-letter dropped",
       "\x1b"
       "1b",
       "98"},
      {"incomplete CSI at idle dropped", "\x1b[1;5", ""},
      {"NUL dropped", std::string("\0a", 2), "97"},
      {"UTF-8 with a CP437 form", "\xc3\xa9\xe2\x96\x91\xc2\xa0", "130 176 255"},
      {"UTF-8 without one",
       "\xe2\x82\xac"
       "a\xf0\x9f\x98\x80",
       "? 97 ?"},
      {"invalid UTF-8",
       "\xff\x80"
       "a\xc3",
       "? ? 97 ?"},
      {"overlong UTF-8", "\xc0\xaf", "? ?"},
  };
  // A valid character without a CP437 form is refused once, as with the three bytes of the euro
  // sign, while the invalid FF 80 and the overlong C0 AF are refused byte by byte.
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

TEST(KeyDecoder, BytesFedOneByOneGiveTheSameKeys) {
  // Includes the unknown "\x1b[99~", which must vanish when split too. There is no lone Esc or cut
  // sequence, since those need the idle signal that the split loop never gives.
  const std::string bytes =
      "a\x1b[1;5D\x1bOP\x1b[[E\x1b[21;3~\xc3\xa9\x1b[99~\x1bq\x1b[Z\x1b[5;5~\r";
  KeyDecoder whole;
  whole.feed(bytes);
  const std::string expected = decode_all(whole);
  // Pinning this result first keeps the comparison below from passing when both ways of feeding go
  // wrong alike.
  EXPECT_EQ(expected, "97 0,115 0,59 0,63 0,113 130 0,16 0,15 0,132 13");

  KeyDecoder split;
  std::string out;
  for (char b : bytes) {
    split.feed(std::string_view(&b, 1));
    // Never idle between bytes: no key may come out of half a sequence.
    for (KeyDecoder::Decoded k; (k = split.next(false)).kind != Kind::none;) {
      if (!out.empty()) out += ' ';
      out += k.text.size() == 2 ? "0," + std::to_string(static_cast<unsigned char>(k.text[1]))
                                : std::to_string(static_cast<unsigned char>(k.text[0]));
    }
  }
  EXPECT_EQ(out, expected);
  EXPECT_FALSE(split.pending());
}

TEST(KeyDecoder, LoneEscWaitsForIdle) {
  KeyDecoder d;
  d.feed("\x1b");
  // ESC may be a key or the start of a sequence, so it is held back and reported as pending until
  // idle decides.
  EXPECT_EQ(d.next(false).kind, Kind::none);
  EXPECT_TRUE(d.pending());
  KeyDecoder::Decoded k = d.next(true);
  EXPECT_EQ(k.kind, Kind::key);
  EXPECT_EQ(k.text, "\x1b");
  EXPECT_FALSE(d.pending());

  // The rest of a sequence arriving before the wait ends makes the sequence.
  d.feed("\x1b");
  EXPECT_EQ(d.next(false).kind, Kind::none);
  d.feed("[");
  EXPECT_EQ(d.next(false).kind, Kind::none);
  d.feed("A");
  EXPECT_EQ(d.next(false).text, ext(72));

  // A half UTF-8 character waits as well.
  d.feed("\xc3");
  EXPECT_EQ(d.next(false).kind, Kind::none);
  d.feed("\xa9");
  EXPECT_EQ(d.next(false).text, "\x82");
}

TEST(KeyDecoder, TerminalSequencesComeFirstAndThePlainerKeyWins) {
  // A terminal whose F1 is unusual, and one that claims Shift+F1 for the bytes of F11.
  KeyDecoder d({{"\x1b[Q1", ext(59)}, {"\x1b[23~", ext(84)}, {"\x1bOP", ext(94)}});
  d.feed("\x1b[Q1\x1b[23~\x1bOP");
  EXPECT_EQ(decode_all(d), "0,59 0,133 0,59");
}

// The sequences terminfo gives for the terminal type.
std::vector<KeyDecoder::Sequence> sequences_of(const char* term) {
  int err = 0;
  // Passing err makes setupterm return on failure; with a null pointer it would print a message
  // and exit the test program.
  if (setupterm(const_cast<char*>(term), -1, &err) != 0) {
    ADD_FAILURE() << "terminfo entry " << term << " missing";
    return {};
  }
  // Takes no terminal name, so it must run after setupterm has made the entry current and before
  // del_curterm frees it.
  std::vector<KeyDecoder::Sequence> seqs = host::posix::terminfo_sequences();
  del_curterm(cur_term);
  return seqs;
}

TEST(KeyDecoder, TerminfoSequences) {
  struct TermCase {
    const char* term;
    std::string bytes;
    std::string keys;
  };
  const TermCase cases[] = {
      {"xterm-256color", "\x1bOQ\x1b[1;5C\x1b[3~\x1b[Z", "0,60 0,116 0,83 0,15"},
      {"linux", "\x1b[[A\x1b[23~\x1b\t\x1b[1~\x1b[4~", "0,59 0,133 0,15 0,71 0,79"},
  };
  for (const TermCase& c : cases) {
    std::vector<KeyDecoder::Sequence> seqs = sequences_of(c.term);
    // The default decoder already knows the whole xterm row, so the key check alone would pass
    // with an empty list.
    EXPECT_GE(seqs.size(), 20u) << c.term;
    KeyDecoder d(seqs);
    d.feed(c.bytes);
    EXPECT_EQ(decode_all(d), c.keys) << c.term;
  }
  // An extended capability is read as well: Ctrl+Left of xterm.
  bool found = false;
  // Searches the list itself, because "\x1b[1;5D" decodes to Ctrl+Left even without terminfo.
  for (const KeyDecoder::Sequence& seq : sequences_of("xterm-256color"))
    found = found || (seq.key == ext(115) && seq.bytes == "\x1b[1;5D");
  EXPECT_TRUE(found);
}

TEST(Cp437, TablesAgreeBothWays) {
  // Starts at 1 because byte 0 maps to a space, which belongs to byte 32 and so cannot lead back
  // to 0.
  for (int b = 1; b < 256; ++b)
    EXPECT_EQ(cp437_from_unicode(unicode_from_cp437(static_cast<unsigned char>(b))), b) << b;
  struct Pair {
    int byte;
    char32_t cp;
  };
  for (Pair p : {Pair{0, U' '}, Pair{1, U'\u263A'}, Pair{8, U'\u25D8'}, Pair{13, U'\u266A'},
                 Pair{27, U'\u2190'}, Pair{65, U'A'}, Pair{127, U'\u2302'}, Pair{128, U'\u00C7'},
                 Pair{176, U'\u2591'}, Pair{201, U'\u2554'}, Pair{225, U'\u00DF'},
                 Pair{254, U'\u25A0'}, Pair{255, U'\u00A0'}})
    EXPECT_EQ(unicode_from_cp437(static_cast<unsigned char>(p.byte)), p.cp) << p.byte;
  EXPECT_EQ(cp437_from_unicode(U'\u20AC'), 0);    // euro sign
  // Byte 225 maps to U+00DF, yet beta leads to it as well, so the way from Unicode accepts more
  // characters than the tables give back.
  EXPECT_EQ(cp437_from_unicode(U'\u03B2'), 225);  // beta as sharp s
  EXPECT_EQ(cp437_from_unicode(0), 0);
}

}  // namespace
}  // namespace owl
