// The real programs in a terminal that is too small at the start, or resized while a screen
// is shown: the message and status, the terminal left as it was, the files afterwards.
#include <gtest/gtest.h>

#include "tests/faults_fixture.h"
#include "tests/owlpatch_fixture.h"
#include "tests/support/pty_screen.h"

namespace owl::faults {
namespace {

using namespace std::chrono_literals;
using testing::PtyScreen;

TEST(SmallTerminal, EachProgramEndsWithAMessageOnStandardErrorAndTouchesNothing) {
  const std::pair<int, int> sizes[] = {{24, 80}, {25, 79}};
  for (const char* program : {"owlpatch", "owlsave"}) {
    for (auto [rows, cols] : sizes) {
      SCOPED_TRACE(std::string(program) + " " + std::to_string(rows) + "x" + std::to_string(cols));
      TempFolder temp;
      const fs::path folder = temp / "demo";
      make_demo(folder);
      const fs::path io = temp / "io";
      fs::create_directory(io);
      const Snapshot before = snapshot(folder);
      PtyScreen::Options options;
      options.argv = {"/bin/sh", "-c",
                      "stty -g > \"$1/before\"; \"$0\" 2> \"$1/err\"; s=$?; "
                      "stty -g > \"$1/after\"; exit $s",
                      testing::bin_path(program), io.string()};
      options.cwd = folder.string();
      options.rows = rows;
      options.cols = cols;
      PtyScreen screen(options);
      EXPECT_EQ(screen.wait_exit(), 1);
      EXPECT_EQ(screen.raw_output(), "") << "something was drawn";
      const std::string err = read_file(io / "err");
      EXPECT_TRUE(has(err, "at least 80 columns and 25 rows")) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_TRUE(err.ends_with("\n")) << err;
      EXPECT_FALSE(read_file(io / "before").empty());
      EXPECT_EQ(read_file(io / "after"), read_file(io / "before")) << "terminal settings changed";
      EXPECT_EQ(snapshot(folder), before);
    }
  }
}

// Rows 1..n of the screen, in a terminal of cols columns, show the first cols characters of
// the expected rows.
void expect_clipped(const PtyScreen& screen, const std::vector<std::string>& rows, int n,
                    int cols) {
  for (int row = 1; row <= n && row <= static_cast<int>(rows.size()); ++row) {
    std::string expected =
        rows[static_cast<std::size_t>(row - 1)].substr(0, static_cast<std::size_t>(cols));
    expected.resize(static_cast<std::size_t>(cols), ' ');
    EXPECT_EQ(screen.row_text(row), expected) << "row " << row;
  }
}

bool rows_become(PtyScreen& screen, const std::vector<std::string>& rows) {
  return screen.wait_until(
      [&](const PtyScreen& s) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
          if (s.row_text(static_cast<int>(i) + 1) != patcher_test::padded(rows[i])) return false;
        }
        return true;
      },
      5s);
}

// Shrunk: the run goes on and draws its next screen clipped; grown again: the whole screen.
TEST(ResizedTerminal, OwlpatchClipsGoesOnAndRedraws) {
  TempFolder temp;
  const fs::path folder = temp / "demo";
  make_demo(folder);
  const std::string exe = read_file(folder / "VYR.EXE");
  PtyScreen screen(patcher_test::terminal(folder));
  ASSERT_TRUE(screen.wait_for_text("Type <Q>"));
  screen.resize(20, 60);
  screen.settle(100ms);
  EXPECT_FALSE(screen.exited());
  screen.type("f");  // the confirmation screen, drawn while shrunk
  ASSERT_TRUE(screen.wait_for_text("You are about to create"));
  screen.settle(100ms);
  const std::vector<std::string> confirmation =
      patcher_test::confirmation_rows(patcher_test::kModes[0]);
  expect_clipped(screen, confirmation, 20, 60);
  screen.resize(25, 80);
  ASSERT_TRUE(rows_become(screen, confirmation)) << screen.screen_text();
  patcher_test::expect_blank_from(screen, 17);
  patcher_test::expect_banner_colours(screen, false);
  // The cursor is placed last, after the redrawn rows.
  EXPECT_TRUE(screen.wait_until(
      [](const PtyScreen& s) {
        return s.cursor() == std::pair{16, 67};
      },
      5s))
      << screen.cursor().first << "," << screen.cursor().second;

  screen.type("VYR.EXE\r");
  ASSERT_TRUE(screen.wait_for_text("Hit a <key>"));
  screen.type("x");
  EXPECT_EQ(screen.wait_exit(), 0);
  EXPECT_TRUE(read_file(folder / "VYR.EXE") == exe);
  EXPECT_TRUE(read_file(folder / "NIGHTVYR.EXE") ==
              patcher_test::patched(exe, read_file(folder / "NITE.FIL"), 33));
}

// The name prompt is on row 23, below a shrunk terminal: typing goes on unseen, and growing
// the terminal shows the title and what was typed.
TEST(ResizedTerminal, OwlsaveKeepsTheTypedNameAndRedraws) {
  TempFolder temp;
  const fs::path folder = temp.path();
  const std::string career = career_bytes(150'000);
  write_file(folder / "Career04.sve", career);
  write_file(folder / "NIGHT.fil", "\x11\x22\x33\x44");
  PtyScreen::Options options;
  options.argv = {testing::bin_path("owlsave")};
  options.cwd = folder.string();
  PtyScreen screen(options);
  ASSERT_TRUE(screen.wait_for_text(" Name ? "));
  const std::string row2 = screen.row_text(2);
  const std::string row16 = screen.row_text(16);
  screen.resize(20, 60);
  // The emulator moves its rows to keep the cursor's; the program then draws them clipped.
  EXPECT_TRUE(screen.wait_until(
      [&](const PtyScreen& s) {
        return s.row_text(2) == row2.substr(0, 60) && s.row_text(16) == row16.substr(0, 60);
      },
      5s))
      << screen.screen_text();
  screen.type("Career04.sve");
  screen.settle(100ms);
  EXPECT_FALSE(screen.exited());
  screen.resize(25, 80);
  ASSERT_TRUE(screen.wait_until(
      [](const PtyScreen& s) {
        return s.row_text(23) == patcher_test::padded(" Name ? Career04.sve");
      },
      5s))
      << screen.screen_text();
  EXPECT_EQ(screen.row_text(2), row2);
  EXPECT_EQ(screen.row_text(16), row16);
  // The cursor is placed last, after the redrawn rows.
  EXPECT_TRUE(screen.wait_until(
      [](const PtyScreen& s) {
        return s.cursor() == std::pair{23, 21};
      },
      5s))
      << screen.cursor().first << "," << screen.cursor().second;

  screen.type("\r");
  ASSERT_TRUE(screen.wait_for_text("has been modified for night missions"));
  screen.type("x");
  EXPECT_EQ(screen.wait_exit(), 0);
  EXPECT_TRUE(read_file(folder / "Kareer04.sve") == career);
  std::string expected = career;
  expected.replace(139'437, 8, "\x11\x11\x11\x11\x11\x22\x33\x44");
  EXPECT_TRUE(read_file(folder / "Career04.sve") == expected);
}

}  // namespace
}  // namespace owl::faults
