/*
 * Feeds keys to a LineEditor one press at a time and checks the Result of the presses, the line,
 * the cursor and the insert mode they leave behind. The editing table replays whole key sequences,
 * while the later tests cover single keys, the 255-character limit and the agreement between press
 * and enters_line. The last test needs no editor: it gives finished lines to clean_up_item, which
 * answers with an item or with no value. Tests build new editors, because the mode and the text
 * carry over from one press to the next.
 */
#include "services/console/line_editor.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/key_codes.h"

namespace owl {
namespace {

using Result = LineEditor::Result;

using key_code::extended;
const std::string kIns = extended(key_code::insert), kDel = extended(key_code::del),
                  kLeft = extended(key_code::left), kRight = extended(key_code::right),
                  kHome = extended(key_code::home), kEnd = extended(key_code::end),
                  kUp = extended(key_code::up), kF1 = extended(key_code::f1);

// Presses each key; a plain string stands for its characters typed one by one.
struct Step {
  // With one_key set, the whole string goes to a single press call, so a key code of several bytes
  // is not split; otherwise each character is pressed separately.
  std::string keys;
  bool one_key = false;
};
Step key(std::string k) {
  return {std::move(k), true};
}
Step typed(std::string text) {
  return {std::move(text), false};
}

struct EditCase {
  const char* name;
  std::vector<Step> steps;
  std::string line;
  std::size_t cursor;
};

TEST(LineEditor, EditingKeysGiveLineAndCursor) {
  // An editor starts in overwrite mode, and Ins toggles it. In "overwrite past the end appends",
  // Left moves the cursor from 2 to 1, X replaces b, then Y and Z lengthen the line, giving "aXYZ"
  // with the cursor at 4.
  const EditCase cases[] = {
      {"typing appends", {typed("abc")}, "abc", 3},
      {"overwrite at start", {typed("abcd"), key(kHome), typed("XY")}, "XYcd", 2},
      {"Ins inserts", {typed("abcd"), key(kHome), key(kIns), typed("XY")}, "XYabcd", 2},
      {"Ins again overwrites",
       {typed("abcd"), key(kHome), key(kIns), key(kIns), typed("X")},
       "Xbcd",
       1},
      {"overwrite past the end appends", {typed("ab"), key(kLeft), typed("XYZ")}, "aXYZ", 4},
      {"Backspace deletes left", {typed("abcd"), key(kLeft), key("\b")}, "abd", 2},
      {"Backspace at start does nothing", {typed("ab"), key(kHome), key("\b")}, "ab", 0},
      {"Del deletes at cursor", {typed("abcd"), key(kHome), key(kRight), key(kDel)}, "acd", 1},
      {"Del at end does nothing", {typed("ab"), key(kDel)}, "ab", 2},
      {"Left stops at start", {typed("a"), key(kLeft), key(kLeft)}, "a", 0},
      {"Right stops at end",
       {typed("ab"), key(kHome), key(kRight), key(kRight), key(kRight)},
       "ab",
       2},
      {"End", {typed("abc"), key(kHome), key(kEnd), typed("d")}, "abcd", 4},
      {"Esc erases the line", {typed("abc"), key(kLeft), key("\x1b")}, "", 0},
      {"blanks, commas, quotes and CP437 bytes are text",
       {typed(" ,\"\xe9\xff")},
       " ,\"\xe9\xff",
       5},
      {"other keys change nothing",
       {typed("ab"), key("\t"), key(kUp), key(kF1), key("\x01")},
       "ab",
       2},
  };
  for (const EditCase& c : cases) {
    LineEditor e;
    for (const Step& s : c.steps) {
      if (s.one_key) {
        e.press(s.keys);
      } else {
        // Typed characters must each answer edited. Results of the one-key steps are not checked
        // here, since a case may include keys that ring the bell.
        for (char ch : s.keys) EXPECT_EQ(e.press(std::string(1, ch)), Result::edited) << c.name;
      }
    }
    EXPECT_EQ(e.line(), c.line) << c.name;
    EXPECT_EQ(e.cursor(), c.cursor) << c.name;
  }
}

TEST(LineEditor, ResultsOfKeys) {
  struct Case {
    std::string key;
    Result result;
  };
  // Ins counts as edited although it changes no text. An empty string and two plain characters in
  // one press are not keys, so both ring the bell.
  for (const Case& c :
       {Case{"\r", Result::done}, Case{"a", Result::edited}, Case{"\x7f", Result::bell},
        Case{"\t", Result::bell}, Case{"\x13", Result::bell}, Case{kUp, Result::bell},
        Case{kF1, Result::bell}, Case{extended(key_code::ctrl_left), Result::bell},
        Case{"", Result::bell}, Case{"ab", Result::bell}, Case{kIns, Result::edited}}) {
    LineEditor e;
    EXPECT_EQ(e.press(c.key), c.result) << "key of " << c.key.size() << " bytes";
  }
  LineEditor e;
  EXPECT_FALSE(e.insert_mode());
  e.press(kIns);
  EXPECT_TRUE(e.insert_mode());
}

// The one rule of bytes in a line: the editor rings for exactly the bytes a stream drops,
// apart from its own editing keys (Enter, Backspace, Esc).
TEST(EntersLine, ControlBytesAndDelStayOutEverythingElseGoesIn) {
  const struct {
    unsigned char byte;
    bool enters;
  } cases[] = {{0x00, false}, {0x01, false}, {0x08, false}, {0x09, false}, {0x0A, false},
               {0x0D, false}, {0x13, false}, {0x1B, false}, {0x1F, false}, {0x7F, false},
               {0x20, true},  {0x41, true},  {0x7E, true},  {0x80, true},  {0xFF, true}};
  for (const auto& c : cases) EXPECT_EQ(enters_line(c.byte), c.enters) << int{c.byte};

  for (int byte = 0; byte < 256; ++byte) {
    // These three are skipped because enters_line refuses them while the editor acts on them:
    // Enter, for one, answers done instead of bell.
    if (byte == '\r' || byte == '\b' || byte == 0x1B) continue;
    LineEditor e;
    // The count-and-character constructor makes a one-byte string even for byte 0, where a C
    // string would come out empty.
    const Result result = e.press(std::string(1, static_cast<char>(byte)));
    EXPECT_EQ(result == Result::bell, !enters_line(static_cast<unsigned char>(byte))) << byte;
  }
}

TEST(LineEditor, TheLineStopsAt255Characters) {
  LineEditor e;
  for (int i = 0; i < 255; ++i) ASSERT_EQ(e.press("x"), Result::edited) << i;
  EXPECT_EQ(e.press("y"), Result::bell);
  EXPECT_EQ(e.line(), std::string(255, 'x'));
  EXPECT_EQ(e.cursor(), 255u);

  // Overwriting inside a full line is fine; inserting into it is not.
  e.press(kHome);
  // Home puts the cursor at 0 and the overwriting a moves it to 1. The refused b must leave both
  // line and cursor alone: Del then removes the x at 1, leaving 254 characters, and b fits in at 1
  // to make 255 again.
  EXPECT_EQ(e.press("a"), Result::edited);
  e.press(kIns);
  EXPECT_EQ(e.press("b"), Result::bell);
  EXPECT_EQ(e.line(), "a" + std::string(254, 'x'));
  e.press(kDel);
  EXPECT_EQ(e.press("b"), Result::edited);
  EXPECT_EQ(e.line(), "ab" + std::string(253, 'x'));
}

TEST(CleanUpItem, Table) {
  struct Case {
    std::string line;
    std::optional<std::string> item;
  };
  // An optional without a value means the line is refused. It differs from an empty string, which
  // is a valid item, as for a blank line or a pair of quotes.
  const std::optional<std::string> reject;
  // Unquoted items lose blanks and tabs in front but only blanks behind, so "abc\t " keeps its
  // tab, and a comma refuses them. A leading quote keeps everything up to the closing quote, or to
  // the end of the line if there is none; after a closing quote only blanks and tabs may follow.
  const Case cases[] = {
      {"", ""},
      {"    ", ""},
      {" \t \t", ""},
      {"  Career04.sve  ", "Career04.sve"},
      {"Career04.sve", "Career04.sve"},
      {"\t\tMixed Case  x ", "Mixed Case  x"},
      {"a,b", reject},
      {"  trailing comma,", reject},
      {",", reject},
      {"\"a, b\"", "a, b"},
      {"  \"  inner  blanks \"", "  inner  blanks "},
      {"\"abc\"x", reject},
      {"\"abc\" ,", reject},
      {"\"abc\"  ", "abc"},
      {"\"abc\"\t \t", "abc"},
      {"\"abc", "abc"},
      {"\"abc  ", "abc  "},
      {"\"\"", ""},
      {"\"", ""},
      {"ab\"c", "ab\"c"},
      {"abc\t", "abc\t"},
      {"abc\t ", "abc\t"},
      {"\xe9t\xe9 ", "\xe9t\xe9"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_up_item(c.line), c.item) << "[" << c.line << "]";
}

}  // namespace
}  // namespace owl
