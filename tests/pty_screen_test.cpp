/*
 * Runs small programs on a pseudo-terminal and checks the screen, cursor and exit status that
 * result. Each test fills the options through run, starts a PtyScreen with them, and then waits
 * for text or for the exit before it reads rows or cells, because the program writes at its own
 * pace. Rows and columns count from 1.
 */
#include "tests/support/pty_screen.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "tests/support/temp_files.h"
#include "tests/support/test_paths.h"

namespace owl::testing {
namespace {

using namespace std::chrono_literals;

PtyScreen::Options run(std::vector<std::string> argv) {
  PtyScreen::Options o;
  o.argv = std::move(argv);
  return o;
}

TEST(PtyScreen, ShowsTextColoursAndExitStatus) {
  // The compiler turns \033 into an escape byte, but \\n reaches printf as a backslash and an n,
  // which printf itself makes a line end.
  PtyScreen s(run({"printf", "\033[31mRed\033[0m \033[1;94mBright\033[0m \033[42mBg\033[0m\\n"}));
  ASSERT_TRUE(s.wait_for_text("Red Bright Bg")) << s.screen_text();
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.row_text(1).substr(0, 13), "Red Bright Bg");
  EXPECT_EQ(s.row_text(1).size(), 80u);

  struct Expect {
    int col, fg, bg;
    bool bold;
  };
  // Colour -1 is the default one. "Red" fills columns 1 to 3, so column 4 is a reset blank;
  // "Bright" starts at 5, where code 94 gives 8 + 4 = 12, and "Bg" at 12.
  for (Expect e : {Expect{1, 1, -1, false}, Expect{4, -1, -1, false}, Expect{5, 12, -1, true},
                   Expect{12, -1, 2, false}}) {
    Cell c = s.cell(1, e.col);
    EXPECT_EQ(c.fg, e.fg) << "column " << e.col;
    EXPECT_EQ(c.bg, e.bg) << "column " << e.col;
    EXPECT_EQ(c.bold, e.bold) << "column " << e.col;
  }
  EXPECT_EQ(s.cell(1, 1).chars, U"R");
  EXPECT_EQ(s.cell(1, 20).chars, U" ");
  EXPECT_EQ(s.cursor(), std::make_pair(2, 1));
  EXPECT_NE(s.raw_output().find("\033[31mRed"), std::string::npos);
}

TEST(PtyScreen, AnswersTerminalQueriesAndReportsTheStatus) {
  PtyScreen s(run({bin_path("pty_probe"), "3"}));
  EXPECT_EQ(s.wait_exit(), 3);
  EXPECT_TRUE(s.wait_for_text("reply:ESC[3;5R", 1s)) << s.screen_text();
}

TEST(PtyScreen, TypedKeysReachTheProgramAndCtrlCEndsItBySignal) {
  PtyScreen s(run({"cat"}));
  s.type("hello\r");
  ASSERT_TRUE(s.wait_until([](const PtyScreen& p) { return p.row_text(2).starts_with("hello"); }))
      << s.screen_text();  // the terminal's echo, then cat's copy
  EXPECT_TRUE(s.row_text(1).starts_with("hello"));
  // The terminal turns this byte into SIGINT, and a death by signal is reported as 128 plus its
  // number, here 130.
  s.type("\x03");
  EXPECT_EQ(s.wait_exit(), 128 + SIGINT);
}

TEST(PtyScreen, WindowSizeEnvironmentAndFolderReachTheProgram) {
  PtyScreen::Options o = run({"stty", "size"});
  o.rows = 30;
  o.cols = 100;
  PtyScreen size(o);
  EXPECT_EQ(size.wait_exit(), 0);
  EXPECT_TRUE(size.wait_for_text("30 100", 1s)) << size.screen_text();

  // Only the two variables: a whole environment can be longer than the screen.
  PtyScreen::Options e = run({"printenv", "OWL_PROBE", "TERM"});
  e.env["OWL_PROBE"] = "probe-yes";
  PtyScreen env(e);
  EXPECT_EQ(env.wait_exit(), 0);
  EXPECT_TRUE(env.wait_for_text("probe-yes", 1s)) << env.screen_text();
  // printenv prints values in argument order, so TERM is on row 2.
  EXPECT_TRUE(env.row_text(2).starts_with("xterm-256color")) << env.screen_text();

  const owl::testing::TempFolder folder("owl_pty");
  PtyScreen::Options w = run({"pwd"});
  w.cwd = folder.path().string();
  PtyScreen pwd(w);
  EXPECT_TRUE(pwd.wait_for_text(w.cwd)) << pwd.screen_text();
  EXPECT_EQ(pwd.wait_exit(), 0);
}

TEST(PtyScreen, ResizeChangesTheScreenAndSignalsTheProgram) {
  PtyScreen s(run({bin_path("pty_probe"), "0", "winch"}));
  // The reply shows that the probe is running before the size changes.
  ASSERT_TRUE(s.wait_for_text("reply:")) << s.screen_text();
  s.resize(10, 40);
  ASSERT_TRUE(s.wait_for_text("size:10 40")) << s.screen_text();
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.row_text(1).size(), 40u);
  // A row below the resized screen reads as empty, not as blanks.
  EXPECT_EQ(s.row_text(11), "");
}

TEST(PtyScreen, TimeoutsAndFailedStart) {
  PtyScreen sleeper(run({"sleep", "60"}));
  // A wait that times out gives -1 and leaves the program running.
  EXPECT_EQ(sleeper.wait_exit(50ms), -1);
  EXPECT_FALSE(sleeper.exited());
  EXPECT_FALSE(sleeper.wait_for_text("never", 50ms));
  // The destructor ends it.

  PtyScreen missing(run({"/nonexistent/program"}));
  // A program that cannot be started shows up as exit status 127.
  EXPECT_EQ(missing.wait_exit(), 127);
}

}  // namespace
}  // namespace owl::testing
