// A Windows console program under wine in a terminal: what its console calls show in a pty,
// which key events arrive, and that a pipe or a file on its standard input is no console.
// These are the facts the Windows console host is built on.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "services/host/windows/key_event.h"
#include "tests/owlpatch_fixture.h"
#include "tests/support/pty_screen.h"
#include "tests/support/screen_expect.h"
#include "tests/support/temp_files.h"
#include "tests/support/wine.h"

namespace owl::testing {
namespace {

using namespace std::chrono_literals;

using wine::kWine;

std::string probe_path() {
  return wine::exe("windows_console_probe");
}

class WindowsConsoleUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wine::runs("windows_console_probe")) {
      GTEST_SKIP() << wine::why_not("windows_console_probe");
    }
  }

  static PtyScreen::Options in_terminal() {
    PtyScreen::Options o;
    o.argv = {kWine, probe_path()};
    o.env = wine::environment();
    return o;
  }
};

TEST_F(WindowsConsoleUnderWine, CellsShowWithTheirColoursAndTheCursorIsPlaced) {
  PtyScreen s(in_terminal());
  ASSERT_TRUE(s.wait_for_text("ready", 30s)) << s.screen_text();
  EXPECT_TRUE(s.row_text(1).starts_with("Owl probe ░═é█ß     blink")) << s.screen_text();
  EXPECT_TRUE(s.row_text(2).starts_with("size 80x25")) << s.screen_text();
  EXPECT_TRUE(s.wait_until([](const PtyScreen& p) { return p.cursor() == std::make_pair(6, 21); }))
      << s.cursor().first << "," << s.cursor().second;

  // PC attributes reach the terminal as colours by name (PC 1 blue is ANSI 4, PC 4 red is
  // ANSI 1); bit 7 is the console's bright background, not blinking: the host clears it.
  expect_cells(
      s, 1, {{1, U'O', 11, 4}, {11, U'\u2591', 15, 1}, {13, U'\u00e9', 15, 1}, {21, U'b', 10, 8}});
  s.type("q");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(WindowsConsoleUnderWine, KeyEventsCarryThePcScanCodes) {
  // What the terminal sends, and the key events the probe shows for it (a modifier comes as
  // its own event first): virtual key, scan code, character, control state, key text in hex.
  struct Case {
    const char* typed;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"x", {"vk=88 scan=45 ch=120 state=0 key=78"}},
      {"\033OP", {"vk=112 scan=59 ch=0 state=0 key=003B"}},
      {"\033[A", {"vk=38 scan=72 ch=0 state=0 key=0048"}},
      {"\033[D", {"vk=37 scan=75 ch=0 state=0 key=004B"}},
      {"\033[1;5D", {"vk=17 scan=29 ch=0 state=8 key=none", "vk=37 scan=75 ch=0 state=8 key=0073"}},
      {"\033[15~", {"vk=116 scan=63 ch=0 state=0 key=003F"}},
      {"\033x", {"vk=18 scan=56 ch=0 state=2 key=none", "vk=88 scan=45 ch=120 state=2 key=002D"}},
      {"\033", {"vk=27 scan=1 ch=0 state=0 key=1B"}},  // wine gives Esc no character
      {"\x13", {"vk=17 scan=29 ch=0 state=8 key=none", "vk=83 scan=31 ch=19 state=8 key=13"}},
      {"\033[Z", {"vk=16 scan=42 ch=0 state=10 key=none", "vk=9 scan=15 ch=9 state=10 key=000F"}},
      {"\r", {"vk=13 scan=28 ch=13 state=0 key=0D"}},
      {"\x7f", {"vk=8 scan=14 ch=8 state=0 key=08"}},
      {"\xc3\xa9", {"vk=0 scan=0 ch=233 state=0 key=U+233"}},
  };
  PtyScreen s(in_terminal());
  ASSERT_TRUE(s.wait_for_text("ready", 30s)) << s.screen_text();
  int row = 8;  // the probe's event lines: rows 8 to 24, then from 8 again
  for (const Case& k : cases) {
    s.type(k.typed);
    for (const std::string& event : k.events) {
      EXPECT_TRUE(s.wait_until([&](const PtyScreen& p) {
        return p.row_text(row).starts_with(event + " ");
      })) << "typed "
          << ::testing::PrintToString(std::string(k.typed)) << ": row " << row << " should be "
          << event << "\n"
          << s.screen_text();
      row = row == 24 ? 8 : row + 1;
    }
  }
  s.type("q");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(WindowsConsoleUnderWine, CtrlCReachesTheControlHandlerAndNoKeyEvent) {
  PtyScreen s(in_terminal());
  ASSERT_TRUE(s.wait_for_text("ready", 30s)) << s.screen_text();
  s.type("\x03");
  EXPECT_TRUE(s.wait_for_text("break 1")) << s.screen_text();
  s.type("\x03");
  EXPECT_TRUE(s.wait_for_text("break 2")) << s.screen_text();
  s.type("x");
  EXPECT_TRUE(s.wait_until([](const PtyScreen& p) { return p.row_text(8).starts_with("vk=88 "); }))
      << s.screen_text();  // the first event line: the two Ctrl+C gave none
  s.type("q");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(WindowsConsoleUnderWine, APipeOrAFileOnStandardInputIsNoConsole) {
  const TempFolder io;
  write_file(io / "in", std::string("a\n\x1a", 3));
  const std::string expected = "stream\r\nbyte 97\r\nbyte 10\r\nbyte 26\r\n";
  wine::use_environment();

  EXPECT_EQ(patcher_test::run_program({kWine, probe_path()}, io.path(), io / "in", io / "out"), 0);
  EXPECT_EQ(read_file(io / "out"), expected) << "a file";

  const std::string piped = "cat in | \"" + std::string(kWine) + "\" \"" + probe_path() + "\"";
  EXPECT_EQ(patcher_test::run_program({"/bin/sh", "-c", piped}, io.path(), "/dev/null", io / "out"),
            0);
  EXPECT_EQ(read_file(io / "out"), expected) << "a pipe";
}

// The console host itself (tests/programs/windows/console_host_probe.cpp): the screen model
// through the console backend, keys through the console keyboard, Ctrl+C through the control
// handler; the stream backend and keyboard on the Windows standard streams.
std::string host_probe_path() {
  return wine::exe("windows_console_host_probe");
}

class WindowsConsoleHostUnderWine : public WindowsConsoleUnderWine {
 protected:
  static PtyScreen::Options in_terminal(int rows = 25) {
    PtyScreen::Options o = WindowsConsoleUnderWine::in_terminal();
    o.argv = {kWine, host_probe_path()};
    o.rows = rows;
    return o;
  }

  // The probe waits for keys once its cursor is placed; wine's console takes the terminal's
  // raw mode meanwhile (a key typed before that is echoed by the terminal itself).
  static void wait_ready(PtyScreen& s) {
    ASSERT_TRUE(s.wait_for_text("ready", 30s)) << s.screen_text();
    ASSERT_TRUE(s.wait_until([](const PtyScreen& p) { return p.cursor() == std::make_pair(3, 1); }))
        << s.cursor().first << "," << s.cursor().second;
    s.settle();
  }
};

TEST_F(WindowsConsoleHostUnderWine, TheModelIsShownWithItsAttributesAndBlinkingSteady) {
  PtyScreen s(in_terminal());
  wait_ready(s);
  EXPECT_TRUE(s.row_text(1).starts_with("Owl host ░═é█ß blink")) << s.screen_text();
  // Yellow on blue (PC 0x1E); the blinking light green (PC 0x8A) on black, not on the
  // console's bright background that bit 7 would give.
  expect_cells(
      s, 1, {{1, U'O', 11, 4}, {10, U'\u2591', 11, 4}, {12, U'\u00e9', 11, 4}, {16, U'b', 10, 0}});
  s.type("q");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(WindowsConsoleHostUnderWine, KeysAreTheKeyTablesTexts) {
  struct Case {
    const char* typed;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"x", "key 78"},           {"\033OP", "key 003B"}, {"\033[A", "key 0048"},
      {"\033[1;5D", "key 0073"}, {"\033x", "key 002D"},  {"\x13", "key 13"},
      {"\r", "key 0D"},          {"\xc3\xa9", "key 82"}, {"\xe2\x82\xac", "refused"},
  };
  PtyScreen s(in_terminal());
  wait_ready(s);
  int row = 3;
  for (const Case& k : cases) {
    s.type(k.typed);
    EXPECT_TRUE(s.wait_until([&](const PtyScreen& p) {
      return p.row_text(row).starts_with(std::string(k.line) + " ");
    })) << "typed "
        << ::testing::PrintToString(std::string(k.typed)) << ": row " << row << " should be "
        << k.line << "\n"
        << s.screen_text();
    ++row;
  }
  s.type("q");
  EXPECT_EQ(s.wait_exit(), 0);
}

// The input mode the host sets, read back from wine's console: Quick Edit off, size changes
// reported, no line editing; leaving the raw mode puts back the mode found, Quick Edit as it
// was. What a click or a reflow then does needs real Windows' console: not run here (wine's
// console in a terminal reports no buffer size event). A character that comes with the release
// of Alt, and a closed window (the control handler with the main thread stopped), need real
// Windows too: not run here; their decisions are windows_host_test's tables.
TEST_F(WindowsConsoleHostUnderWine, TheInputModeIsReadBackFromTheConsole) {
  auto four = [](std::uint32_t mode) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", mode);
    return std::string(digits);
  };
  PtyScreen s(in_terminal());
  wait_ready(s);
  s.type("m");
  const std::string set = "mode " + four(host::windows::raw_input_mode()) + " ";
  EXPECT_TRUE(s.wait_until([&](const PtyScreen& p) { return p.row_text(3).starts_with(set); }))
      << set << "\n"
      << s.screen_text();
  s.type("r");
  EXPECT_TRUE(s.wait_until([](const PtyScreen& p) { return p.row_text(4).starts_with("found "); }))
      << s.screen_text();
  const std::string line = s.row_text(4);  // "found XXXX back YYYY"
  ASSERT_GE(line.size(), 20u) << line;
  const auto found = static_cast<std::uint32_t>(std::stoul(line.substr(6, 4), nullptr, 16));
  EXPECT_EQ(line.substr(6, 14),
            four(found) + " back " + four(host::windows::restored_input_mode(found)))
      << line;
  EXPECT_NE(found & host::windows::input_mode::line, 0u) << "a shell's console edits lines";
  s.type("q");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(WindowsConsoleHostUnderWine, TheConsoleOutputPathAndTheEndLeaveTheScreenReadable) {
  PtyScreen s(in_terminal());
  wait_ready(s);
  s.type("o");
  EXPECT_TRUE(s.wait_until([](const PtyScreen& p) {
    return p.row_text(3).starts_with("one ") && p.row_text(4).starts_with("two ") &&
           p.row_text(5).starts_with("three ") && p.cursor() == std::make_pair(6, 1);
  })) << s.screen_text();
  s.type("q");
  EXPECT_EQ(s.wait_exit(), 0);
  s.settle();
  // The cursor went to row 25 and one line end below it: the screen moved up by one row and
  // stays in view.
  EXPECT_TRUE(s.row_text(1).starts_with("ready ")) << s.screen_text();
  EXPECT_TRUE(s.row_text(4).starts_with("three ")) << s.screen_text();
  EXPECT_EQ(s.cursor(), std::make_pair(25, 1));
}

TEST_F(WindowsConsoleHostUnderWine, CtrlCEndsAsABreakWithStatus130) {
  PtyScreen s(in_terminal());
  wait_ready(s);
  s.type("\x03");
  EXPECT_TRUE(s.wait_for_text("*Break*")) << s.screen_text();
  EXPECT_EQ(s.wait_exit(), 130);
}

TEST_F(WindowsConsoleHostUnderWine, AConsoleSmallerThan80x25IsRefusedBeforeAnythingIsDrawn) {
  PtyScreen s(in_terminal(24));
  EXPECT_EQ(s.wait_exit(30s), 1);
  s.settle();
  EXPECT_NE(s.screen_text().find("small 80x24"), std::string::npos) << s.screen_text();
  EXPECT_EQ(s.screen_text().find("ready"), std::string::npos) << s.screen_text();
}

TEST_F(WindowsConsoleHostUnderWine, StreamsAreBinaryBothWays) {
  const TempFolder io;
  // A CR LF and a lone LF are one Enter each, byte 26 is a key, and no LF is written as CR LF
  // again.
  write_file(io / "in", std::string("a\r\nb\x1a\n", 6));
  const std::string expected =
      "Owl host \xB0\xCD\x82\xDB\xE1 blink\r\nready\r\nkey 61\r\nkey 0D\r\nkey 62\r\n"
      "key 1A\r\nkey 0D\r\n";
  wine::use_environment();

  EXPECT_EQ(patcher_test::run_program({kWine, host_probe_path()}, io.path(), io / "in", io / "out"),
            0);
  EXPECT_EQ(read_file(io / "out"), expected) << "a file";

  const std::string piped = "cat in | \"" + std::string(kWine) + "\" \"" + host_probe_path() + "\"";
  EXPECT_EQ(patcher_test::run_program({"/bin/sh", "-c", piped}, io.path(), "/dev/null", io / "out"),
            0);
  EXPECT_EQ(read_file(io / "out"), expected) << "a pipe";
}

}  // namespace
}  // namespace owl::testing
