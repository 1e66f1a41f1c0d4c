// input_line on a drawn terminal without a pty: a fake terminal takes the keys from a script
// and feeds what the console writes to libvterm, so that the cursor's place after every key
// is seen where the start column, a wrap into the next row and a scroll of the window meet.
#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "services/console/console.h"
#include "services/host/host.h"
#include "services/key_codes.h"
#include "tests/support/fake_host.h"

namespace owl {
namespace {

using Place = std::pair<int, int>;  // row, column; 1-based

// A terminal of 80x25 whose keys come from the script, one key per read; before each read
// it notes where the emulator shows the cursor.
class ScriptedTerminal final : public testing::QuietTerminal {
 public:
  explicit ScriptedTerminal(std::vector<std::string> keys) : keys_(keys.begin(), keys.end()) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~ScriptedTerminal() override { vterm_free(vt_); }
  ScriptedTerminal(const ScriptedTerminal&) = delete;
  ScriptedTerminal& operator=(const ScriptedTerminal&) = delete;

  Wait wait_input(int) override { return keys_.empty() ? Wait::timeout : Wait::ready; }
  std::size_t read_input(char* buffer, std::size_t size) override {
    cursors.push_back(cursor());
    if (keys_.empty()) return 0;
    const std::string key = std::move(keys_.front());
    keys_.pop_front();
    EXPECT_LE(key.size(), size);
    key.copy(buffer, key.size());
    return key.size();
  }
  void write_output(host::Stream stream, std::string_view bytes) override {
    if (stream == host::Stream::output) vterm_input_write(vt_, bytes.data(), bytes.size());
  }

  Place cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row + 1, pos.col + 1};
  }
  char32_t at(int row, int column) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  }

  std::vector<Place> cursors;  // before each read: before the first key, after each key

 private:
  VTerm* vt_ = vterm_new(25, 80);
  VTermScreen* screen_ = nullptr;
  std::deque<std::string> keys_;
};

const std::string kLeft = key_code::extended(key_code::left);
const std::string kHome = key_code::extended(key_code::home);
const std::string kEnd = key_code::extended(key_code::end);

// The bytes the terminal sends for the keys (xterm's cursor keys).
std::string sent(const std::string& key) {
  if (key == kLeft) return "\x1b[D";
  if (key == kHome) return "\x1b[H";
  if (key == kEnd) return "\x1b[F";
  return key;
}

struct Case {
  const char* what;
  int lines_before;               // line ends printed before the prompt
  int columns_before;             // characters printed on the prompt's row before it
  std::vector<std::string> keys;  // then Enter
  std::vector<Place> cursors;     // before the first key and after each one
  std::string typed;
  Place question;     // where the prompt's "?" stands at the end
  Place first_typed;  // where the first typed character stands at the end
};

TEST(InputLineOnAFakeTerminal, TheCursorFollowsTheLineAcrossWrapsAndScrolls) {
  ::setenv("TERM", "xterm", 1);
  const Case cases[] = {
      {"on one row",
       0,
       0,
       {"a", "b", "c", kHome, kEnd, kLeft},
       {{1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 3}, {1, 6}, {1, 5}},
       "abc",
       {1, 1},
       {1, 3}},
      {"into the next row",
       0,
       70,
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", kLeft, kLeft, kLeft, kHome},
       {{1, 73},
        {1, 74},
        {1, 75},
        {1, 76},
        {1, 77},
        {1, 78},
        {1, 79},
        {1, 80},
        {2, 1},
        {2, 2},
        {2, 3},
        {2, 2},
        {2, 1},
        {1, 80},
        {1, 73}},
       "1234567890",
       {1, 71},
       {1, 73}},
      // The prompt ends in column 80: the line begins on the next row.
      {"from column 81",
       2,
       78,
       {"a", "b", kHome},
       {{3, 80}, {4, 2}, {4, 3}, {4, 1}},
       "ab",
       {3, 79},
       {4, 1}},
      // A wrap below row 24 scrolls the window: the line's start moves up with it, and once
      // more with the line end after Enter.
      {"past row 24",
       23,
       75,
       {"a", "b", "c", "d", "e", kHome},
       {{24, 78}, {24, 79}, {24, 80}, {24, 1}, {24, 2}, {24, 3}, {23, 78}},
       "abcde",
       {22, 76},
       {22, 78}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> bytes;
    for (const std::string& key : c.keys) bytes.push_back(sent(key));
    bytes.push_back("\r");
    ScriptedTerminal terminal(bytes);
    host::Host fakes;
    fakes.terminal = &terminal;
    host::install(fakes);
    start_program({"probe", "PROBE   ", false, BreakScope::every_step});
    clear_screen();
    for (int i = 0; i < c.lines_before; ++i) print_line("");
    print_text(std::string(static_cast<std::size_t>(c.columns_before), 'x'));
    const Text got = input_line("");
    host::install({});

    EXPECT_EQ(got, c.typed) << c.what;
    std::vector<Place> seen = terminal.cursors;
    ASSERT_GE(seen.size(), c.cursors.size()) << c.what;
    seen.resize(c.cursors.size());  // the reads after Enter belong to no key
    EXPECT_EQ(seen, c.cursors) << c.what;
    EXPECT_EQ(terminal.at(c.question.first, c.question.second), U'?') << c.what;
    EXPECT_EQ(terminal.at(c.first_typed.first, c.first_typed.second),
              static_cast<char32_t>(c.typed[0]))
        << c.what;
  }
}

}  // namespace
}  // namespace owl
