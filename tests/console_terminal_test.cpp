// The console services in a terminal: console_probe in a pseudo-terminal, its screen read
// through libvterm.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "services/console/console.h"
#include "tests/support/key_prompt.h"
#include "tests/support/pty_screen.h"
#include "tests/support/screen_expect.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_paths.h"

namespace owl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::press_key_after_prompt;
using testing::PtyScreen;

PtyScreen::Options probe(std::vector<std::string> steps, int rows = 25, int cols = 80,
                         const std::string& term = "xterm-256color") {
  PtyScreen::Options options;
  options.argv = {owl::testing::bin_path("console_probe")};
  options.argv.insert(options.argv.end(), steps.begin(), steps.end());
  options.cwd = fs::temp_directory_path().string();
  options.rows = rows;
  options.cols = cols;
  options.term = term;
  return options;
}

using testing::padded;

// Pumps the screen until the row shows the text (padded to 80), or two seconds pass.
bool row_becomes(PtyScreen& screen, int row, const std::string& text) {
  for (int i = 0; i < 100; ++i) {
    if (screen.row_text(row) == padded(text)) return true;
    screen.settle(20ms);
  }
  return false;
}

TEST(ConsoleTerminal, ColoursByNameOnBlackWithCodePage437Glyphs) {
  std::vector<std::string> steps = {"patcher", "clear"};
  for (int pc = 0; pc < 16; ++pc) {
    steps.push_back("color:" + std::to_string(pc) + ",0,0");
    steps.push_back("text:#");
  }
  steps.insert(steps.end(), {"color:20,0,0", "text:#", "color:7,0,0",
                             "line:", "text:\\xB0\\x01\\xE1\\x7F\\x82", "key"});
  const struct {
    const char* term;
    bool sixteen;  // else eight colours, bold for the bright ones
  } terminals[] = {{"xterm-256color", true}, {"xterm", false}};
  for (const auto& t : terminals) {
    SCOPED_TRACE(t.term);
    PtyScreen screen(probe(steps, 25, 80, t.term));
    ASSERT_TRUE(screen.wait_for_text("\u2591\u263A\u00DF\u2302\u00E9"));
    for (int pc = 0; pc < 16; ++pc) {
      const testing::Cell cell = screen.cell(1, pc + 1);
      const int expected =
          testing::terminal_colour_by_name(pc % 8) + (t.sixteen && pc >= 8 ? 8 : 0);
      EXPECT_EQ(cell.fg, expected) << "PC colour " << pc;
      if (!t.sixteen) {
        EXPECT_EQ(cell.bold, pc >= 8) << "PC colour " << pc;
      }
      EXPECT_FALSE(cell.blink) << "PC colour " << pc;
    }
    EXPECT_TRUE(screen.cell(1, 17).blink);
    EXPECT_EQ(screen.cell(1, 17).fg, testing::terminal_colour_by_name(4));
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        ASSERT_EQ(screen.cell(row, col).bg, 0) << "row " << row << " column " << col;
      }
    }
    screen.type("x");
    EXPECT_EQ(screen.wait_exit(), 0);
  }
}

TEST(ConsoleTerminal, InputLineEditsLiveInOverwriteAndInsertMode) {
  // 26 rows: the line end at the exit does not scroll the screen away.
  PtyScreen screen(probe({"patcher", "clear", "color:14,0,0", "input:Name", "line:done"}, 26));
  ASSERT_TRUE(screen.wait_for_text("Name? "));
  const struct {
    const char* keys;
    const char* row;
    int cursor_column;
  } steps[] = {
      {"abc", "Name? abc", 10},
      {"\x1b[D\x1b[DX", "Name? aXc", 9},  // Left twice, then overwrite
      {"\x1b[2~Y", "Name? aXYc", 10},     // Ins, then insert
      {"\x1b[H\x1b[3~", "Name? XYc", 7},  // Home, Del
      {"\x1b[F\x7f", "Name? XY", 9},      // End, Backspace
      {"\x1b", "Name? ", 7},              // Esc alone erases the line
      {"  Career04.sve  ", "Name?   Career04.sve  ", 23},
  };
  for (const auto& s : steps) {
    screen.type(s.keys);
    ASSERT_TRUE(row_becomes(screen, 1, s.row)) << s.row << " / " << screen.row_text(1);
    EXPECT_EQ(screen.cursor(), std::make_pair(1, s.cursor_column)) << s.row;
    if (screen.cell(1, 7).chars != U" ") {
      EXPECT_EQ(screen.cell(1, 7).fg, 11) << "yellow";
    }
  }
  screen.type("\r");
  ASSERT_TRUE(row_becomes(screen, 2, "[Career04.sve]"));
  EXPECT_EQ(screen.wait_exit(), 0);
}

TEST(ConsoleTerminal, InputLineRingsTheBellPast255Characters) {
  PtyScreen screen(probe({"patcher", "clear", "input:Name", "line:done"}));
  ASSERT_TRUE(screen.wait_for_text("Name? "));
  screen.type(std::string(255, 'a'));
  ASSERT_TRUE(row_becomes(screen, 4, std::string(21, 'a')));  // 6 + 255 characters
  EXPECT_EQ(screen.raw_output().find('\a'), std::string::npos);
  screen.type("bb");
  screen.settle(150ms);
  EXPECT_NE(screen.raw_output().find('\a'), std::string::npos);
  EXPECT_EQ(screen.row_text(4), padded(std::string(21, 'a')));
  EXPECT_EQ(screen.row_text(5), padded(""));
  screen.type("\r");
  ASSERT_TRUE(screen.wait_for_text("[aaaa"));
  EXPECT_EQ(screen.wait_exit(), 0);
}

TEST(ConsoleTerminal, FatalReportWaitsForAKeyAndStaysReadable) {
  PtyScreen screen(probe({"patcher", "clear", "line:hello", "fatal:61"}, 30, 90));
  ASSERT_TRUE(screen.wait_for_text("Hit any key to return to system"));
  const std::string report = screen.row_text(3);
  EXPECT_TRUE(report.starts_with("Disk full in line No line number in module OWLPATCH at address "))
      << report;
  EXPECT_EQ(screen.row_text(5).substr(0, 32), "Hit any key to return to system ");
  EXPECT_EQ(screen.wait_exit(300ms), -1) << "ended without waiting for a key";
  ASSERT_TRUE(press_key_after_prompt(screen, "x"));
  EXPECT_EQ(screen.wait_exit(), 61);
  screen.settle(50ms);
  EXPECT_EQ(screen.row_text(1).substr(0, 6), "hello ");
  EXPECT_EQ(screen.row_text(3), report);
  EXPECT_EQ(screen.cursor(), std::make_pair(26, 1)) << "the shell's prompt goes below";
}

// The prompt stands first; only then are the keys typed ahead discarded, so that a key typed
// as it appears does not end the run before it could be read.
TEST(ConsoleTerminal, KeysTypedAsTheKeyPromptAppearsAreDiscarded) {
  PtyScreen screen(probe({"patcher", "fatal:57"}));
  ASSERT_TRUE(screen.wait_for_text("Hit any key to return to system"));
  screen.type("x");
  EXPECT_EQ(screen.wait_exit(std::chrono::milliseconds(key_prompt_wait_ms + 300)), -1)
      << "a key typed as the prompt appeared ended the run";
  ASSERT_TRUE(press_key_after_prompt(screen, "y"));
  EXPECT_EQ(screen.wait_exit(), 57);
}

TEST(ConsoleTerminal, CtrlCInThePatcherWritesBreakAtTheCursor) {
  PtyScreen screen(probe({"patcher", "clear", "text:go", "spin"}));
  ASSERT_TRUE(screen.wait_for_text("go"));
  screen.type("\x03");
  ASSERT_TRUE(screen.wait_for_text("Hit any key to return to system"));
  EXPECT_EQ(screen.row_text(1), padded("go*Break*"));
  EXPECT_EQ(screen.row_text(2), padded("Hit any key to return to system"));
  ASSERT_TRUE(press_key_after_prompt(screen, " "));
  EXPECT_EQ(screen.wait_exit(), 130);
}

TEST(ConsoleTerminal, CtrlCInTheConverterActsOnlyWhileInputLineWaits) {
  PtyScreen screen(probe({"converter", "clear", "key", "input:Name", "line:never"}));
  screen.settle(100ms);
  screen.type("\x03");
  screen.settle(200ms);
  EXPECT_EQ(screen.wait_exit(10ms), -1) << "Ctrl+C stopped the key wait";
  screen.type("z");
  ASSERT_TRUE(row_becomes(screen, 1, "key 7A"));
  ASSERT_TRUE(row_becomes(screen, 2, "Name? "));
  screen.settle(150ms);
  EXPECT_FALSE(screen.wait_for_text("*Break*", 10ms)) << "an earlier Ctrl+C counted";
  screen.type("ab");
  ASSERT_TRUE(row_becomes(screen, 2, "Name? ab"));
  screen.type("\x03");
  ASSERT_TRUE(screen.wait_for_text("Hit any key to return to system"));
  EXPECT_EQ(screen.row_text(2), padded("Name? ab*Break*"));
  ASSERT_TRUE(press_key_after_prompt(screen, "\r"));
  EXPECT_EQ(screen.wait_exit(), 130);
}

TEST(ConsoleTerminal, PauseKeyAndRefusedCharacters) {
  PtyScreen screen(probe({"patcher", "clear", "keys:3"}, 26));
  screen.settle(100ms);
  screen.type("\x13");  // Ctrl+S: the next key only ends the pause
  screen.type("a");
  screen.type("b");
  ASSERT_TRUE(row_becomes(screen, 1, "key 62"));
  screen.type("\u20AC");  // no code page 437 form: the bell, no key
  screen.settle(150ms);
  EXPECT_NE(screen.raw_output().find('\a'), std::string::npos);
  screen.type("\u00E9\x1bOP");
  ASSERT_TRUE(row_becomes(screen, 2, "key 82"));
  ASSERT_TRUE(row_becomes(screen, 3, "key 00 3B"));
  EXPECT_EQ(screen.wait_exit(), 0);
}

// TERM=dumb keeps stream mode, but what is typed is shown: each byte as typed, an erased one
// as backspace, blank, backspace. The accepted line is not shown a second time.
TEST(ConsoleTerminal, DumbTerminalEchoesWhatIsTyped) {
  PtyScreen screen(probe({"patcher", "text:one", "input: Name", "input:Again"}, 25, 80, "dumb"));
  ASSERT_TRUE(screen.wait_for_text(" Name? "));
  screen.type("abx");
  ASSERT_TRUE(row_becomes(screen, 1, "one Name? abx"));
  screen.type("\b");
  ASSERT_TRUE(row_becomes(screen, 1, "one Name? ab"));
  screen.type("c\x01\x1b");  // a refused byte shows nothing; Esc erases the whole line
  ASSERT_TRUE(row_becomes(screen, 1, "one Name? "));
  screen.type("de\r");
  ASSERT_TRUE(row_becomes(screen, 2, "[de]"));
  ASSERT_TRUE(row_becomes(screen, 3, "Again? "));
  screen.type("f\r");
  EXPECT_EQ(screen.wait_exit(), 0);
  // Each line end as written (CR LF): the raw terminal adds nothing to it.
  const std::string& shown = screen.raw_output();
  EXPECT_NE(shown.find("one Name? abx\b \bc\b \b\b \b\b \bde\r\n[de]\r\nAgain? f\r\n[f]\r\n"),
            std::string::npos)
      << ::testing::PrintToString(shown);
  EXPECT_EQ(screen.raw_output().find('\x1b'), std::string::npos) << "a sequence was sent";
}

// In stream mode on a terminal, "*Break*" ends its line: the shell's prompt starts a new one.
TEST(ConsoleTerminal, BreakInStreamModeEndsWithALineEnd) {
  PtyScreen screen(probe({"patcher", "text:go", "spin"}, 25, 80, "dumb"));
  ASSERT_TRUE(screen.wait_for_text("go"));
  screen.type("\x03");
  EXPECT_EQ(screen.wait_exit(), 130);
  EXPECT_EQ(screen.raw_output(), "go*Break*\r\n");
}

// A drawn screen is written when the program waits: a print that the program clears away
// before its next wait never reaches the terminal. A stream (TERM=dumb) writes it as it comes.
TEST(ConsoleTerminal, PrintsReachADrawnScreenAtTheNextWait) {
  const struct {
    const char* term;
    bool written;
  } terminals[] = {{"xterm-256color", false}, {"screen", false}, {"dumb", true}};
  for (const auto& t : terminals) {
    SCOPED_TRACE(t.term);
    PtyScreen screen(
        probe({"patcher", "text:cleared-away", "clear", "text:kept", "key"}, 25, 80, t.term));
    ASSERT_TRUE(screen.wait_for_text("kept"));
    screen.settle(50ms);
    EXPECT_EQ(screen.raw_output().find("cleared-away") != std::string::npos, t.written);
    screen.type("x");
    EXPECT_EQ(screen.wait_exit(), 0);
  }
}

// The pause key stops a loop that only calls check_break until the next key; Ctrl+\ stays a
// plain key.
TEST(ConsoleTerminal, PauseKeyHoldsCheckBreakUntilTheNextKey) {
  PtyScreen screen(probe({"patcher", "key", "ticks"}));
  screen.settle(100ms);
  screen.type("\x1c");
  ASSERT_TRUE(screen.wait_for_text("tick ")) << screen.screen_text();
  EXPECT_FALSE(screen.wait_for_text("key 1C", 10ms)) << "cleared by the ticks";
  EXPECT_NE(screen.raw_output().find("key 1C"), std::string::npos) << "Ctrl+\\ is no key";
  const std::string running = screen.row_text(1);
  ASSERT_TRUE(screen.wait_until([&](const PtyScreen& s) { return s.row_text(1) != running; }));

  screen.type("\x13");
  screen.settle(200ms);
  const std::string paused = screen.row_text(1);
  screen.settle(400ms);
  EXPECT_EQ(screen.row_text(1), paused) << "check_break went on during the pause";
  screen.type("x");
  ASSERT_TRUE(screen.wait_until([&](const PtyScreen& s) { return s.row_text(1) != paused; }))
      << "the next key did not end the pause";

  // Ctrl+C during a pause ends it and the run.
  screen.type("\x13");
  screen.settle(200ms);
  screen.type("\x03");
  ASSERT_TRUE(press_key_after_prompt(screen, " ")) << screen.screen_text();
  EXPECT_EQ(screen.wait_exit(), 130);
}

// Only the terminal's pause key pauses: a quit signal sent by another process still ends the
// run, with the terminal restored.
TEST(ConsoleTerminal, AQuitSignalFromAProcessEndsTheRun) {
  PtyScreen screen(probe({"patcher", "clear", "text:go", "spin"}));
  ASSERT_TRUE(screen.wait_for_text("go"));
  ::kill(screen.pid(), SIGQUIT);
  EXPECT_EQ(screen.wait_exit(), 128 + SIGQUIT);
}

TEST(ConsoleTerminal, TooSmallATerminalEndsWithAMessageAndTouchesNothing) {
  const std::pair<int, int> sizes[] = {{24, 80}, {25, 79}};
  for (auto [rows, cols] : sizes) {
    PtyScreen screen(probe({"patcher", "clear", "line:drawn"}, rows, cols));
    EXPECT_EQ(screen.wait_exit(), 1) << rows << "x" << cols;
    const std::string& raw = screen.raw_output();
    EXPECT_NE(raw.find("at least 80 columns and 25 rows"), std::string::npos) << raw;
    EXPECT_EQ(raw.find('\x1b'), std::string::npos) << "something was drawn";
    EXPECT_EQ(raw.find("drawn"), std::string::npos);
  }
}

// Drawn again when the program waits for a key and when it works between waits (check_break).
TEST(ConsoleTerminal, ShrinkingClipsAndGrowingRedraws) {
  std::string down;
  for (int i = 0; i < 22; ++i) down += "\\r\\n";  // from row 3 to row 25
  const struct {
    const char* last_step;
    const char* ending_key;
    int status;
  } cases[] = {{"key", "k", 0}, {"spin", "\x03", 130}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.last_step);
    PtyScreen screen(probe({"patcher", "clear", "line:first", "line:" + std::string(80, 'x'),
                            "console:" + down + "bottom", t.last_step, "line:after"}));
    ASSERT_TRUE(screen.wait_for_text("bottom"));
    screen.resize(20, 60);
    screen.settle(150ms);
    EXPECT_EQ(screen.wait_exit(10ms), -1);
    screen.resize(25, 80);
    ASSERT_TRUE(row_becomes(screen, 2, std::string(80, 'x')));
    EXPECT_EQ(screen.row_text(1), padded("first"));
    EXPECT_EQ(screen.row_text(25), padded("bottom"));
    EXPECT_EQ(screen.cell(25, 80).bg, 0);
    screen.type(t.ending_key);
    if (t.status != 0) {
      ASSERT_TRUE(press_key_after_prompt(screen, " "));
    }
    EXPECT_EQ(screen.wait_exit(), t.status);
  }
}

using owl::testing::read_file;

TEST(ConsoleTerminal, EveryEndRestoresTheTerminalSettings) {
  const struct {
    const char* what;
    std::vector<std::string> steps;
    const char* wait_for;  // then the keys are typed
    const char* keys;
    bool key_prompt;  // the run ends at the fatal report's key prompt
    int status;
  } endings[] = {
      {"end_program", {"status:4", "end"}, nullptr, nullptr, false, 4},
      {"fatal_error", {"fatal:5"}, nullptr, nullptr, true, 5},
      {"break", {"text:go", "spin"}, "go", "\x03", true, 130},
      {"terminate", {"signal:15"}, nullptr, nullptr, false, 143},
      {"hang-up", {"signal:1"}, nullptr, nullptr, false, 129},
      {"quit", {"signal:3"}, nullptr, nullptr, false, 131},
      {"user signal", {"signal:10"}, nullptr, nullptr, false, 138},
  };
  const owl::testing::TempFolder temp("console_tty");
  const fs::path& folder = temp.path();
  for (const auto& e : endings) {
    SCOPED_TRACE(e.what);
    PtyScreen::Options options;
    // The shell ignores Ctrl+C so that only the program sees it; the program installs its own.
    options.argv = {"/bin/sh",
                    "-c",
                    "trap '' INT; stty -g > before; \"$0\" \"$@\"; s=$?; stty -g > after; "
                    "exit $s",
                    owl::testing::bin_path("console_probe"),
                    "patcher",
                    "clear"};
    options.argv.insert(options.argv.end(), e.steps.begin(), e.steps.end());
    options.cwd = folder.string();
    PtyScreen screen(options);
    if (e.wait_for != nullptr) {
      ASSERT_TRUE(screen.wait_for_text(e.wait_for));
      screen.type(e.keys);
    }
    if (e.key_prompt) {
      ASSERT_TRUE(press_key_after_prompt(screen, "x"));
    }
    EXPECT_EQ(screen.wait_exit(), e.status);
    const std::string before = read_file(folder / "before");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(read_file(folder / "after"), before);
    fs::remove(folder / "before");
    fs::remove(folder / "after");
  }
}

TEST(ConsoleTerminal, KeysFromTheTerminalWhenOnlyTheOutputIsRedirected) {
  const owl::testing::TempFolder temp("console_out");
  const fs::path& folder = temp.path();
  PtyScreen::Options options;
  options.argv = {
      "/bin/sh",   "-c",    "\"$0\" \"$@\" > out", owl::testing::bin_path("console_probe"),
      "converter", "clear", "input:Name",          "fatal:61"};
  options.cwd = folder.string();
  PtyScreen screen(options);
  screen.settle(100ms);
  screen.type("abX\x1b[D\x7f\r");  // edited on the way: Left, Backspace
  EXPECT_EQ(screen.wait_exit(), 61) << "no key is awaited when the output is a file";
  const std::string out = read_file(folder / "out");
  EXPECT_TRUE(out.starts_with("Name? aX\r\n[aX]\r\n\r\nDisk full in module OWLSAVE  at ")) << out;
  EXPECT_EQ(screen.raw_output().find("ab"), std::string::npos) << "typed keys were echoed";
}

}  // namespace
}  // namespace owl
