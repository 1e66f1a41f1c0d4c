// The programs under a TERM that the terminfo database here does not know, or no TERM at all:
// the screen drawn with the built-in ANSI description; TERM=dumb stays a stream.
#include <gtest/gtest.h>

#include "tests/owlpatch_fixture.h"

namespace owl::patcher_test {
namespace {

using namespace std::chrono_literals;

TEST(UnknownTerminal, TitleScreenColoursAndTypedTextUnderAnUnknownOrNoTerm) {
  // xterm-kitty has no entry here; should one be installed, the run is drawn from it instead,
  // and the same must show.
  for (const char* term : {"xterm-kitty", "owl-no-such-terminal", ""}) {
    SCOPED_TRACE(std::string("TERM=") + term);
    TempFolder temp;
    PtyScreen::Options options = terminal(demo_folder(temp));
    options.term = term;
    PtyScreen screen(options);
    ASSERT_TRUE(screen.wait_for_text("Type <Q> to quit the utility")) << screen.screen_text();
    screen.settle(100ms);
    expect_rows(screen, title_rows());
    expect_blank_from(screen, 20);
    expect_banner_colours(screen, false);
    expect_colour(screen, 16, 23, 23, yellow);
    expect_colour(screen, 16, 24, 38, white);
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        ASSERT_EQ(screen.cell(row, col).bg, 0) << "row " << row << " column " << col;
      }
    }

    screen.type("F");
    ASSERT_TRUE(screen.wait_for_text("Name ?"));
    screen.type("VYR.E");
    ASSERT_TRUE(screen.wait_for_text("Name ? VYR.E")) << screen.screen_text();
    screen.type("\x1b");  // Esc erases the line
    ASSERT_TRUE(screen.wait_until([](const PtyScreen& s) {
      return s.screen_text().find("Name ? VYR") == std::string::npos;
    }));
    screen.type("\r");  // Enter alone ends the run
    EXPECT_EQ(screen.wait_exit(), 0);
    EXPECT_EQ(listing(temp / "demo"), (std::vector<std::string>{"NITE.FIL", "VYR.EXE"}));
  }
}

TEST(UnknownTerminal, DumbTerminalStaysAStream) {
  TempFolder temp;
  PtyScreen::Options options = terminal(demo_folder(temp));
  options.term = "dumb";
  PtyScreen screen(options);
  ASSERT_TRUE(screen.wait_for_text("Type <Q> to quit the utility"));
  screen.type("q");
  EXPECT_EQ(screen.wait_exit(), 0);
  EXPECT_EQ(screen.raw_output().find('\033'), std::string::npos) << "a control sequence";
}

}  // namespace
}  // namespace owl::patcher_test
