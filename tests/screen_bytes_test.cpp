// What the programs write to draw their screens, counted through the pseudo-terminal against
// the fewest bytes that could show the same screen, and the programs under terminals that the
// terminfo database here does not know.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "tests/owlpatch_fixture.h"

namespace owl::patcher_test {
namespace {

using namespace std::chrono_literals;

std::size_t digits(int n) {
  return std::to_string(n).size();
}

std::size_t utf8_size(const std::u32string& chars) {
  std::size_t size = 0;
  for (char32_t c : chars) size += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  return size;
}

// The shortest way down to a row and along it: line feeds (1 byte each: the raw terminal adds no
// carriage return) and a step right (ESC [ n C), or an address (ESC [ r ; c H).
std::size_t shortest_move(int from_row, int row, int column) {
  const std::size_t along = column > 1 ? 3 + digits(column - 1) : 0;
  const std::size_t down = static_cast<std::size_t>(row - from_row) + along;
  return std::min(down, 4 + digits(row) + digits(column));
}

// What a terminal's description allows for colours and erasing, as far as the fewest bytes
// depend on it.
struct Description {
  const char* term;
  bool erases_in_colour;  // bce: erased cells take the current background
  bool sixteen;           // else eight colours, the bright ones bold (ESC [ 1 m)
  std::size_t reset;      // the reset of all attributes (sgr0)
};

constexpr Description kXterm256{"xterm-256color", true, true, 6};

// The PC colour a character shows in: on eight colours, a bold one is the bright form.
int shown_foreground(const testing::Cell& cell) {
  return cell.bold && cell.fg >= 0 && cell.fg < 8 ? cell.fg + 8 : cell.fg;
}

// The fewest bytes that show this screen on an 80x25 terminal (ANSI sequences, as the
// description gives them), from a terminal that shows anything: both colours of the first cell
// set (5 bytes each, and bold for a bright one on eight colours) and the display erased
// (ESC [ H ESC [ 2 J; a terminal without bce erases in its own colours, so none of the screen's
// cells is shown by it); then per row, the cells from its first to its last one that the erase
// did not already show: the cursor moved there the shortest way, each colour change as one SGR
// of a colour (5 bytes; on eight colours bold to brighten, and from bright back to plain a reset
// and both colours again), each character's UTF-8 bytes, a run of blanks as blanks or stepped
// over, whichever is shorter; at the end the cursor moved to where it stands.
std::size_t fewest_bytes(const PtyScreen& screen, const Description& terminal) {
  constexpr std::size_t kColour = 5;  // ESC [ 3 n m, ESC [ 9 n m, ESC [ 4 n m
  constexpr std::size_t kBold = 4;    // ESC [ 1 m
  const testing::Cell first = screen.cell(1, 1);
  const int erased_bg = terminal.erases_in_colour ? first.bg : -1;
  int fg = shown_foreground(first), bg = first.bg;
  std::size_t bytes = 2 * kColour + 7 + (!terminal.sixteen && fg >= 8 ? kBold : 0);
  // The bytes from the foreground now to this one (the background stays).
  auto foreground_change = [&](int to) -> std::size_t {
    if (to == fg) return 0;
    if (terminal.sixteen) return kColour;
    if (fg >= 8 && to < 8) return terminal.reset + 2 * kColour;
    return (fg < 8 && to >= 8 ? kBold : 0) + ((fg & 7) != (to & 7) ? kColour : 0);
  };
  // Whether the erase alone shows the cell.
  auto erased = [&](int row, int column) {
    const testing::Cell cell = screen.cell(row, column);
    return cell.chars == U" " && cell.bg == erased_bg;
  };
  int at_row = 1;
  for (int row = 1; row <= 25; ++row) {
    int from = 1, to = 80;
    while (from <= 80 && erased(row, from)) ++from;
    while (to >= from && erased(row, to)) --to;
    if (from > to) continue;
    bytes += row == at_row && from == 1 ? 0 : shortest_move(at_row, row, from);
    at_row = row;
    for (int column = from; column <= to;) {
      const testing::Cell cell = screen.cell(row, column);
      if (cell.bg != bg) {
        bytes += kColour;
        bg = cell.bg;
      }
      if (cell.chars != U" ") {
        bytes += foreground_change(shown_foreground(cell));
        fg = shown_foreground(cell);
        bytes += utf8_size(cell.chars);
        ++column;
        continue;
      }
      int end = column;
      while (end < to && screen.cell(row, end + 1).chars == U" " &&
             screen.cell(row, end + 1).bg == bg) {
        ++end;
      }
      const int run = end - column + 1;
      // Stepped over only where the erase already shows the blanks.
      const bool shown = erased(row, column);
      bytes += shown ? std::min(static_cast<std::size_t>(run), 3 + digits(run))
                     : static_cast<std::size_t>(run);
      column = end + 1;
    }
  }
  const auto [row, column] = screen.cursor();
  return bytes + shortest_move(at_row, row, column);
}

// The bytes written up to the point where the screen stands, against the fewest.
void expect_within_a_tenth_of_the_fewest(const PtyScreen& screen, std::size_t written,
                                         const std::string& what,
                                         const Description& terminal = kXterm256) {
  const std::size_t fewest = fewest_bytes(screen, terminal);
  std::cout << what << ": " << written << " bytes written, " << fewest << " at the fewest\n";
  EXPECT_LE(written * 10, fewest * 11) << what << ": " << written << " bytes for " << fewest;
}

// With bce and without it, on sixteen colours and on eight, and with the built-in description
// of a terminal that the database does not know.
TEST(ScreenBytes, TitleScreensAreWithinATenthOfTheFewestBytes) {
  const Description terminals[] = {
      kXterm256,
      {"xterm", true, false, 6},
      {"screen", false, false, 4},
      {"owl-no-such-terminal", false, true, 3},
  };
  for (const Description& t : terminals) {
    SCOPED_TRACE(t.term);
    TempFolder temp;
    {
      PtyScreen::Options options = terminal(demo_folder(temp));
      options.term = t.term;
      PtyScreen screen(options);
      ASSERT_TRUE(screen.wait_for_text("Type <Q> to quit the utility"));
      screen.settle(100ms);
      expect_rows(screen, title_rows());
      expect_within_a_tenth_of_the_fewest(screen, screen.output_size(),
                                          std::string("owlpatch_title ") + t.term, t);
      screen.type("q");
      EXPECT_EQ(screen.wait_exit(), 0);
      EXPECT_EQ(screen.raw_output().find("\r\r\n"), std::string::npos)
          << "the terminal added a carriage return to a line end";
    }
    {
      PtyScreen::Options options;
      options.argv = {testing::bin_path("owlsave")};
      options.cwd = temp.path().string();
      options.term = t.term;
      PtyScreen screen(options);
      ASSERT_TRUE(screen.wait_for_text(" Name ? "));
      ASSERT_TRUE(screen.wait_until([](const PtyScreen& s) { return s.cursor().first == 23; }));
      screen.settle(100ms);
      expect_within_a_tenth_of_the_fewest(screen, screen.output_size(),
                                          std::string("owlsave_title ") + t.term, t);
      screen.type("\r");
      EXPECT_EQ(screen.wait_exit(), 0);
    }
  }
}

// The copy's own line comes through the model, so after the copy nothing is erased nor drawn
// again: from its line to the next one only the moves between them. The result screen that
// follows (after the program's own clearing of the screen) is within a tenth of the fewest.
TEST(ScreenBytes, TheScreenAfterTheCopyIsNotErasedNorDrawnAgain) {
  TempFolder temp;
  PtyScreen screen(terminal(demo_folder(temp)));
  ASSERT_TRUE(screen.wait_for_text("Type <Q>"));
  screen.type("F");
  ASSERT_TRUE(screen.wait_for_text("Name ?"));
  screen.settle(50ms);
  const std::size_t mark = screen.output_size();
  screen.type("VYR.EXE\r");
  ASSERT_TRUE(screen.wait_for_text(kHitAKey)) << screen.screen_text();
  screen.settle(100ms);
  const std::string after = screen.output_since(mark);

  const std::string copied = "1 file(s) copied";
  const std::string patching = "Patching, please wait ...";
  const std::size_t copied_at = after.find(copied);
  const std::size_t patching_at = after.find(patching);
  ASSERT_NE(copied_at, std::string::npos);
  ASSERT_NE(patching_at, std::string::npos);
  ASSERT_LT(copied_at, patching_at);
  const std::string between =
      after.substr(copied_at + copied.size(), patching_at - copied_at - copied.size());
  std::cout << "from the copy's line to the next: " << between.size() << " bytes\n";
  EXPECT_EQ(between.find("\033[2J"), std::string::npos) << "the display was erased";
  // The longest way from the end of one line to the start of another: an address and a reset
  // with both colours (xterm-256color: 8 + 6 + 5 + 5).
  EXPECT_LE(between.size(), 24u) << "the screen was drawn again after the copy";

  const std::size_t result_from = patching_at + patching.size();
  expect_within_a_tenth_of_the_fewest(screen, after.size() - result_from, "owlpatch_result");
  screen.type("x");
  EXPECT_EQ(screen.wait_exit(), 0);
}

// On a terminal wider and taller than the screen, only the 80x25 cells are painted: blanks are
// erased by a count, never to the end of a line; where erase does not take the background
// (screen) they are written as blanks.
TEST(ScreenBytes, NoCellBesideTheScreenIsPainted) {
  const struct {
    const char* term;
    bool erases_in_colour;
  } terminals[] = {{"xterm-256color", true}, {"screen", false}};
  for (const auto& t : terminals) {
    SCOPED_TRACE(t.term);
    TempFolder temp;
    PtyScreen::Options options = terminal(demo_folder(temp));
    options.term = t.term;
    options.rows = 30;
    options.cols = 100;
    PtyScreen screen(options);
    ASSERT_TRUE(screen.wait_for_text("Type <Q> to quit the utility"));
    screen.settle(100ms);
    const std::vector<std::string> rows = title_rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(screen.row_text(static_cast<int>(i) + 1), padded(rows[i]) + std::string(20, ' '));
    }
    for (int row = 1; row <= 30; ++row) {
      for (int col = 1; col <= 100; ++col) {
        const bool inside = row <= 25 && col <= 80;
        ASSERT_EQ(screen.cell(row, col).bg, inside ? 0 : -1) << "row " << row << " column " << col;
      }
    }
    const std::string& raw = screen.raw_output();
    EXPECT_EQ(raw.find("\033[K"), std::string::npos) << "erased to the end of a line";
    EXPECT_EQ(raw.find("X") != std::string::npos && raw.find("\033[80X") != std::string::npos,
              t.erases_in_colour);
    screen.type("q");
    EXPECT_EQ(screen.wait_exit(), 0);
  }
}

}  // namespace
}  // namespace owl::patcher_test
