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

// The shortest way down to a row and along it: line feeds (the carriage return that the
// terminal's output setting adds makes 2 bytes each) and a step right (ESC [ n C), or an
// address (ESC [ r ; c H).
std::size_t shortest_move(int from_row, int row, int column) {
  const std::size_t along = column > 1 ? 3 + digits(column - 1) : 0;
  const std::size_t down = 2 * static_cast<std::size_t>(row - from_row) + along;
  return std::min(down, 4 + digits(row) + digits(column));
}

// The fewest bytes that show this screen on an 80x25 terminal whose erase takes the current
// background (ANSI sequences, as xterm-256color describes them), from a terminal that shows
// anything: both colours of the first cell set (5 bytes each) and the display erased
// (ESC [ H ESC [ 2 J); then per row, the cells from its first to its last one that the erase
// did not already show: the cursor moved there the shortest way, each colour change as one SGR
// of a colour (5 bytes), each character's UTF-8 bytes, a run of blanks as blanks or stepped
// over, whichever is shorter; at the end the cursor moved to where it stands.
std::size_t fewest_bytes(const PtyScreen& screen) {
  constexpr std::size_t kColour = 5;  // ESC [ 3 n m, ESC [ 9 n m, ESC [ 4 n m
  const testing::Cell first = screen.cell(1, 1);
  const int erased_bg = first.bg;
  int fg = first.fg, bg = first.bg;
  std::size_t bytes = 2 * kColour + 7;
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
        if (cell.fg != fg) {
          bytes += kColour;
          fg = cell.fg;
        }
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
      bytes += std::min(static_cast<std::size_t>(run), 3 + digits(run));
      column = end + 1;
    }
  }
  const auto [row, column] = screen.cursor();
  return bytes + shortest_move(at_row, row, column);
}

// The bytes written up to the point where the screen stands, against the fewest.
void expect_within_a_tenth_of_the_fewest(const PtyScreen& screen, std::size_t written,
                                         const char* what) {
  const std::size_t fewest = fewest_bytes(screen);
  std::cout << what << ": " << written << " bytes written, " << fewest << " at the fewest\n";
  EXPECT_LE(written * 10, fewest * 11) << what << ": " << written << " bytes for " << fewest;
}

TEST(ScreenBytes, TitleScreensAreWithinATenthOfTheFewestBytes) {
  TempFolder temp;
  {
    PtyScreen screen(terminal(demo_folder(temp)));
    ASSERT_TRUE(screen.wait_for_text("Type <Q> to quit the utility"));
    screen.settle(100ms);
    expect_rows(screen, title_rows());
    expect_within_a_tenth_of_the_fewest(screen, screen.output_size(), "owlpatch_title");
    screen.type("q");
    EXPECT_EQ(screen.wait_exit(), 0);
  }
  {
    PtyScreen::Options options;
    options.argv = {testing::bin_path("owlsave")};
    options.cwd = temp.path().string();
    PtyScreen screen(options);
    ASSERT_TRUE(screen.wait_for_text(" Name ? "));
    ASSERT_TRUE(screen.wait_until([](const PtyScreen& s) { return s.cursor().first == 23; }));
    screen.settle(100ms);
    expect_within_a_tenth_of_the_fewest(screen, screen.output_size(), "owlsave_title");
    screen.type("\r");
    EXPECT_EQ(screen.wait_exit(), 0);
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
