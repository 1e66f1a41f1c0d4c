// owlpatch end to end in a terminal emulator: screens, colours, files, break.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/owlpatch_fixture.h"
#include "tests/support/key_prompt.h"

namespace owl::patcher_test {
namespace {

using namespace std::chrono_literals;

// Drives the patch program through a pseudo-terminal and compares rows, colours, cursor, exit
// status and folder contents with what is expected. A typical test builds a fresh temporary
// folder, starts the program in it, waits for a known text, lets the output settle, checks the
// screen, then sends a key and reads the exit status. The order matters: a screen has to be
// checked before the key that leaves it, and file checks stand on both sides of the final key
// because that key can erase a failed copy. Statuses seen here are 0 for success or quitting, 1
// for a failed patch and 130 for a break.
void expect_key_line_colours(const PtyScreen& screen, int row) {
  EXPECT_EQ(screen.row_text(row), padded(kHitAKey));
  expect_colour(screen, row, 1, 8, white);
  expect_colour(screen, row, 9, 11, yellow);
  expect_colour(screen, row, 12, 80, white);
}

// The highlighted letters are bright yellow: on a terminal with only 8 colours, bold brown.
TEST(OwlpatchTerminal, TitleScreenColoursOnSixteenAndOnEightColours) {
  // The same colour expectations run under both terminal types, so a highlight has to come out as
  // the same yellow whichever way the program produces it.
  for (const char* term : {"xterm-256color", "xterm"}) {
    SCOPED_TRACE(term);
    TempFolder temp;
    PtyScreen::Options options = terminal(demo_folder(temp));
    options.term = term;
    PtyScreen screen(options);
    ASSERT_TRUE(screen.wait_for_text("Type <Q> to quit the utility"));
    // The awaited text can arrive before the rest of the screen does, so the whole-row comparison
    // waits until output has gone quiet.
    screen.settle(100ms);
    expect_rows(screen, title_rows());
    expect_banner_colours(screen, false);
    expect_colour(screen, 16, 1, 22, white);
    for (int col : {23, 39, 57}) expect_colour(screen, 16, col, col, yellow);
    expect_colour(screen, 19, 8, 8, yellow);
    screen.type("q");
    EXPECT_EQ(screen.wait_exit(), 0);
  }
}

TEST(OwlpatchTerminal, TitleScreenIgnoresOtherKeysAndQuitsOnQ) {
  TempFolder temp;
  const fs::path folder = demo_folder(temp);
  PtyScreen screen(terminal(folder));
  ASSERT_TRUE(screen.wait_for_text("Type <Q> to quit the utility"));
  screen.settle(100ms);
  expect_rows(screen, title_rows());
  expect_blank_from(screen, 20);
  expect_banner_colours(screen, false);
  for (int row : {8, 9}) expect_colour(screen, row, 1, 80, white);
  expect_colour(screen, 16, 1, 22, white);
  for (int col : {23, 39, 57}) expect_colour(screen, 16, col, col, yellow);
  expect_colour(screen, 16, 24, 38, white);
  expect_colour(screen, 16, 40, 56, white);
  expect_colour(screen, 16, 58, 80, white);
  expect_colour(screen, 19, 1, 6, white);
  expect_colour(screen, 19, 8, 8, yellow);
  expect_colour(screen, 19, 9, 80, white);

  // Cursor and raw output are kept from before the keys. Comparing the raw bytes also catches a
  // redraw that would leave the same picture on the screen, which comparing rows alone would miss.
  const auto before = screen.cursor();
  const std::string output_before = screen.raw_output();
  screen.type("x1\r\x1b[A\x1bOP ");  // a letter, a digit, Enter, Up, F1, blank
  screen.settle(200ms);
  EXPECT_EQ(screen.raw_output(), output_before) << "an ignored key drew something";
  EXPECT_EQ(screen.cursor(), before);
  expect_rows(screen, title_rows());

  // The upper-case letter is used here and the lower-case one in the colour test above, so between
  // them both spellings of the quit key are covered.
  screen.type("Q");
  EXPECT_EQ(screen.wait_exit(), 0);
  EXPECT_EQ(listing(folder), (std::vector<std::string>{"NITE.FIL", "VYR.EXE"}));
}

TEST(OwlpatchTerminal, CtrlCAtTheMenuStopsWithBreak) {
  TempFolder temp;
  PtyScreen screen(terminal(demo_folder(temp)));
  ASSERT_TRUE(screen.wait_for_text("Type <Q>"));
  // Byte 3 is what a terminal sends for Ctrl+C. The program answers with its break report and then
  // waits for one more key, so the exit status can be read after that key has been sent. 130
  // follows the shell convention of 128 plus signal 2, the interrupt.
  screen.type("\x03");
  ASSERT_TRUE(screen.wait_for_text("*Break*"));
  ASSERT_TRUE(testing::press_key_after_prompt(screen, " "));
  EXPECT_EQ(screen.wait_exit(), 130);
}

TEST(OwlpatchTerminal, EachModeConfirmsPatchesAndReportsSuccess) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.working_copy);
    TempFolder temp;
    const fs::path folder = demo_folder(temp);
    // The executable's bytes are read before the program starts. They serve twice later: as the
    // input from which the expected copy is computed, and as proof that the typed file was left
    // alone.
    const std::string exe = read_file(folder / "VYR.EXE");
    PtyScreen screen(terminal(folder));
    ASSERT_TRUE(screen.wait_for_text("Type <Q>"));
    screen.type("z");  // ignored, then the mode key
    screen.type(std::string(1, mode.key));
    ASSERT_TRUE(screen.wait_for_text("Name ?"));
    screen.settle(50ms);
    expect_rows(screen, confirmation_rows(mode));
    expect_blank_from(screen, 17);
    expect_banner_colours(screen, false);
    for (int row : {9, 11}) expect_colour(screen, row, 1, 80, white);
    for (int row : {14, 15, 16}) expect_colour(screen, row, 1, 80, bright_white);
    // The cursor stands where the name will be echoed. The seven characters of VYR.EXE then fill
    // columns 67 to 73 of row 16, the range whose colour is checked after typing.
    EXPECT_EQ(screen.cursor(), (std::pair{16, 67}));
    EXPECT_FALSE(fs::exists(folder / mode.working_copy)) << "copied before the name was typed";

    // The name goes in without Enter first, so that its echo can be checked while the confirmation
    // screen is still up. Enter follows separately and starts the patching.
    screen.type("VYR.EXE");
    ASSERT_TRUE(screen.wait_for_text("Name ? VYR.EXE"));
    expect_colour(screen, 16, 67, 73, bright_white);
    screen.type("\r");
    ASSERT_TRUE(screen.wait_for_text(kHitAKey));
    screen.settle(50ms);
    const std::string success = std::string(" VYR.EXE has been successfully patched for ") +
                                mode.words + " missions as " + mode.working_copy;
    // The list starts at row 1, which puts the success line on row 10, the line about the
    // unmodified executable on row 13 and the key prompt on row 17. The colour checks below use
    // these same row numbers.
    expect_rows(screen,
                {"", kStarLine, kResultBanner, kStarLine, "", "", "", "", "", success, "", "",
                 " The unmodified executable is still available as VYR.EXE", "", "", "", kHitAKey});
    expect_blank_from(screen, 18);
    expect_banner_colours(screen, true);
    for (int row : {10, 13}) expect_colour(screen, row, 1, 80, white);
    expect_key_line_colours(screen, 17);

    // The expected copy is worked out from the original, the patch data and the mode's own record
    // position. The assertion that it differs from the original keeps the comparison from passing
    // on a copy that was never patched.
    const std::string expected = patched(exe, read_file(folder / "NITE.FIL"), mode.mode_record_at);
    ASSERT_NE(expected, exe);
    // The comparison is wrapped in a plain truth check because an equality check would print both
    // executables' bytes into the log when it fails.
    EXPECT_TRUE(read_file(folder / mode.working_copy) == expected) << "not patched as it should be";
    EXPECT_TRUE(read_file(folder / "VYR.EXE") == exe) << "the typed executable changed";
    screen.type("\x1b[B");  // an extended key ends the wait too
    EXPECT_EQ(screen.wait_exit(), 0);
    // After success the final key leaves the copy in place, unlike the failure case, where the
    // same key erases it.
    EXPECT_TRUE(fs::exists(folder / mode.working_copy));
  }
}

TEST(OwlpatchTerminal, FailureIsReportedAndTheCopyErasedAfterTheKey) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.working_copy);
    TempFolder temp;
    const fs::path folder = demo_folder(temp);
    // One of the 16 signatures spoiled: 15 records written.
    std::string exe = read_file(folder / "VYR.EXE");
    // The first four bytes of the patch data are a signature that also occurs in the executable.
    // Flipping the lowest bit of its first byte there makes that one place unfindable, so the
    // count drops from 16 to 15.
    const std::string signature = read_file(folder / "NITE.FIL").substr(0, 4);
    exe[exe.find(signature)] ^= 0x01;
    write_file(folder / "OLD.EXE", exe);

    PtyScreen screen(terminal(folder));
    ASSERT_TRUE(run_to_result(screen, mode.key, "OLD.EXE"));
    screen.settle(50ms);
    // With the extra line on row 13 the prompt lands on row 16, one row higher than on the success
    // screen.
    expect_rows(screen,
                {"", kStarLine, kResultBanner, kStarLine, "", "", "", "", "",
                 " The program encountered a problem while patching OLD.EXE", "",
                 " The executable is maybe already patched or not present in the folder.",
                 " 15 places were found instead of 16: another version of VYR?", "", "", kHitAKey});
    expect_blank_from(screen, 17);
    expect_banner_colours(screen, true);
    for (int row : {10, 12, 13}) expect_colour(screen, row, 1, 80, white);
    expect_key_line_colours(screen, 16);
    // The copy has to be present while the report is shown and gone once the program has ended, so
    // the check is made on both sides of the key.
    EXPECT_TRUE(fs::exists(folder / mode.working_copy)) << "erased before the key";
    screen.type("k");
    EXPECT_EQ(screen.wait_exit(), 1);
    EXPECT_FALSE(fs::exists(folder / mode.working_copy)) << "not erased after the key";
    EXPECT_TRUE(read_file(folder / "OLD.EXE") == exe);
  }
}

// One line under the failure lines says which case it is; after the key the failed copy is
// erased and every file is as it was before the run.
TEST(OwlpatchTerminal, AFailedPatchSaysWhyInOneLine) {
  for (const WhyCase& c : why_cases()) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    const fs::path folder = demo_folder(temp);
    c.prepare(folder);
    // Taken after the case has prepared its folder, so the comparison at the end covers the
    // prepared files too and would show a working copy left behind.
    const testing::Snapshot before = testing::snapshot(folder);
    PtyScreen screen(terminal(folder));
    ASSERT_TRUE(run_to_result(screen, 'f', c.typed));
    screen.settle(50ms);
    // Row 13 carries the reason. A case with an empty reason expects the line naming the searched
    // folder there instead.
    expect_rows(screen,
                {" The program encountered a problem while patching " + c.typed, "", kMaybeLine,
                 c.why.empty() ? folder_line(folder) : c.why, "", "", kHitAKey},
                10);
    expect_blank_from(screen, 17);
    expect_colour(screen, 13, 1, 80, white);
    screen.type("x");
    EXPECT_EQ(screen.wait_exit(), 1);
    EXPECT_EQ(testing::snapshot(folder), before);
  }
}

// On the screen the folder line shows code page 437's characters as the terminal's, and a cut
// line fills its row without wrapping into the next.
TEST(OwlpatchTerminal, TheFolderLineShowsOnOneRowInCodePage437) {
  const std::string tail = "vyr-" + std::string(47, 'n');  // with its slash, the last 52
  struct Case {
    const char* what;
    std::vector<std::string> folders;  // beneath the temporary folder
    bool cut;
    std::string shown;  // the path's end as the screen shows it, in UTF-8
  };
  // The first path cannot fit: its two names and the slash between them are 60 + 1 + 51 = 112
  // characters, before the temporary folder is even counted. In the second, the accented e
  // survives the trip through code page 437 while the euro sign comes back as a question mark.
  const Case cases[] = {
      {"deeper than 80 columns", {std::string(60, 'd'), tail}, true, "/" + tail},
      {"a character of code page 437 and one it lacks",
       {"caf\xC3\xA9-\xE2\x82\xAC"},
       false,
       "/caf\xC3\xA9-?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    fs::path folder = temp.path();
    for (const std::string& name : c.folders) folder /= name;
    fs::create_directories(folder);
    PtyScreen screen(terminal(folder));
    // The folder is empty, so the missing patch data is reported on row 13 and the folder line
    // follows on row 14. That extra line moves the key prompt to row 17.
    ASSERT_TRUE(run_to_result(screen, 'f', "NONE.EXE"));
    screen.settle(50ms);
    // The temporary path is made canonical because it may lead through symbolic links, while the
    // program shows the resolved path. A cut line shows dots in place of the path's beginning.
    const std::string line =
        c.cut ? kFolderSearched + "..." + c.shown + "."
              : kFolderSearched + fs::canonical(temp.path()).string() + c.shown + ".";
    expect_rows(screen, {kMaybeLine, " The patch data file NITE.FIL is missing or incomplete."},
                12);
    // Row 14 by characters: a character outside ASCII takes more than one byte of its text.
    const std::string row = screen.row_text(14);
    EXPECT_EQ(row.substr(0, line.size()), line);
    // The remainder of the row must be blank. When the line fills the row there is nothing left to
    // search, and the search reports no match as well.
    EXPECT_EQ(row.find_first_not_of(' ', line.size()), std::string::npos) << row;
    expect_rows(screen, {"", "", kHitAKey}, 15);
    expect_colour(screen, 14, 1, 80, white);
    screen.type("x");
    EXPECT_EQ(screen.wait_exit(), 1);
  }
}

// A start folder removed during the run has no path the host can tell: no folder line.
TEST(OwlpatchTerminal, NoFolderLineWhereTheHostCannotTellTheFolder) {
  TempFolder temp;
  const fs::path folder = temp / "gone";
  fs::create_directory(folder);
  PtyScreen screen(terminal(folder));
  ASSERT_TRUE(screen.wait_for_text("Type <Q>"));
  screen.type("f");
  ASSERT_TRUE(screen.wait_for_text("Name ?"));
  // The folder is removed after the program has started in it and is waiting for the name. It is
  // still empty at this point, which a plain remove needs.
  fs::remove(folder);
  screen.type("NONE.EXE\r");
  ASSERT_TRUE(screen.wait_for_text(kHitAKey)) << screen.screen_text();
  screen.settle(50ms);
  // Without a folder line the key prompt stays on row 16, where the previous test has it on row
  // 17.
  expect_rows(screen,
              {" The program encountered a problem while patching NONE.EXE", "", kMaybeLine,
               " The patch data file NITE.FIL is missing or incomplete.", "", "", kHitAKey},
              10);
  expect_blank_from(screen, 17);
  screen.type("x");
  EXPECT_EQ(screen.wait_exit(), 1);
  EXPECT_FALSE(fs::exists(folder));
}

TEST(OwlpatchTerminal, CtrlCInTheFinalWaitKeepsTheFailedCopy) {
  TempFolder temp;
  const fs::path folder = demo_folder(temp);
  write_file(folder / "OLD.EXE", "no signature in here");
  PtyScreen screen(terminal(folder));
  ASSERT_TRUE(run_to_result(screen, 'W', "OLD.EXE"));
  // Any ordinary key at this point would erase the failed copy. A break ends the program before
  // that step, so the copy stays, and since no signature was found it still equals the source
  // text.
  screen.type("\x03");
  ASSERT_TRUE(screen.wait_for_text("*Break*"));
  ASSERT_TRUE(testing::press_key_after_prompt(screen, " "));
  EXPECT_EQ(screen.wait_exit(), 130);
  EXPECT_EQ(read_file(folder / "DAWNVYR.EXE"), "no signature in here");
}

// The texts around a typed name wrap to the next row where they no longer fit.
TEST(OwlpatchTerminal, LongTypedNamesWrapWhereTheTextNoLongerFits) {
  struct Case {
    char key;
    std::string name;
    bool present;                   // a copy of the demo executable stands under the name
    std::vector<std::string> rows;  // from row 10
  };
  const std::string failure = " The program encountered a problem while patching ";
  const std::string name30 = "FOLDER12\\FOLDER34\\MISSING1.EXE";
  const std::string name31 = "FOLDER12\\FOLDER34\\MISSING12.EXE";
  const std::string name31p = "GAMEDIR1\\GAMEDIR2\\GAME3\\VYR.EXE";
  const std::string name32p = "GAMEDIR1\\GAMEDIR2\\GAME34\\VYR.EXE";
  const std::string still = " The unmodified executable is still available as ";
  const std::string full = " has been successfully patched for full night missions as NIGHTVYR.EXE";
  const std::string dawn = " has been successfully patched for night/dawn missions as DAWNVYR.EXE";
  // The cases come in pairs on either side of 80 columns. The failure text has 50 characters, so a
  // name of 30 fits and one of 31 wraps. The full night text has 70, so a space and 9 characters
  // fit and 10 do not; the night/dawn text has 69 and allows one more. The line about the
  // unmodified executable has 49, so 31 fits and 32 wraps. A wrapped success text also moves that
  // line from row 13 to row 14.
  const Case cases[] = {
      {'f', name30, false, {failure + name30}},
      {'f', name31, false, {failure, name31}},
      {'f', "VYRAB.EXE", true, {" VYRAB.EXE" + full}},
      {'f', "VYRABC.EXE", true, {" VYRABC.EXE", full}},
      {'w', "VYRABC.EXE", true, {" VYRABC.EXE" + dawn}},
      {'w', "VYRABCD.EXE", true, {" VYRABCD.EXE", dawn}},
      {'f', name31p, true, {" " + name31p, full, "", "", still + name31p}},
      {'f', name32p, true, {" " + name32p, full, "", "", still, name32p}},
  };
  ASSERT_EQ(name30.size(), 30u);
  ASSERT_EQ(name31.size(), 31u);
  ASSERT_EQ(name31p.size(), 31u);
  ASSERT_EQ(name32p.size(), 32u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const fs::path folder = demo_folder(temp);
    if (c.present) {
      std::string host = c.name;
      // Names are typed with backslashes, while the host needs slashes to place the file in nested
      // folders.
      std::replace(host.begin(), host.end(), '\\', '/');
      fs::create_directories((folder / host).parent_path());
      fs::copy_file(folder / "VYR.EXE", folder / host);
    }
    PtyScreen screen(terminal(folder));
    ASSERT_TRUE(run_to_result(screen, c.key, c.name));
    screen.settle(50ms);
    expect_rows(screen, c.rows, 10);
    screen.type("\r");
    EXPECT_EQ(screen.wait_exit(), c.present ? 0 : 1);
  }
}

TEST(OwlpatchTerminal, OwnWorkingCopyNameIsRefusedWithAReason) {
  TempFolder temp;
  const fs::path folder = demo_folder(temp);
  // The extra text at the end makes the file differ from a plain copy of VYR.EXE, so an overwrite
  // by a new run would show.
  const std::string earlier = read_file(folder / "VYR.EXE") + "earlier run";
  write_file(folder / "NIGHTVYR.EXE", earlier);
  PtyScreen screen(terminal(folder));
  ASSERT_TRUE(run_to_result(screen, 'f', "nightvyr.exe"));
  screen.settle(50ms);
  expect_rows(screen,
              {" The program encountered a problem while patching nightvyr.exe", "",
               " The executable is maybe already patched or not present in the folder.",
               " The name typed is the patched executable's own name.", "", "", kHitAKey},
              10);
  expect_colour(screen, 13, 1, 80, white);
  // The raw output is searched, not the screen, because a copy message could already have been
  // cleared from view.
  EXPECT_EQ(screen.raw_output().find("copied"), std::string::npos) << "the copy ran";
  screen.type(" ");
  EXPECT_EQ(screen.wait_exit(), 1);
  // The typed name matches the working copy without regard to case, so the erase that normally
  // follows a failure would hit the user's own file here.
  EXPECT_TRUE(read_file(folder / "NIGHTVYR.EXE") == earlier) << "the user's file was touched";
}

TEST(OwlpatchTerminal, EnterAloneEndsWithoutTouchingAnyFile) {
  TempFolder temp;
  const fs::path folder = demo_folder(temp);
  fs::remove(folder / "NITE.FIL");  // so that an open of it would show
  PtyScreen screen(terminal(folder));
  ASSERT_TRUE(screen.wait_for_text("Type <Q>"));
  screen.type("K");
  ASSERT_TRUE(screen.wait_for_text("Name ?"));
  screen.type("\r");
  // Enter on an empty name ends at once with success: no result screen and no further key. The
  // listing then shows that no working copy was made.
  EXPECT_EQ(screen.wait_exit(), 0);
  EXPECT_EQ(listing(folder), std::vector<std::string>{"VYR.EXE"});
}

TEST(OwlpatchTerminal, CtrlCDuringTheScanStopsAndKeepsThePartlyPatchedCopy) {
  TempFolder temp;
  const fs::path folder = temp.path();
  write_every_position_matches(folder);

  PtyScreen screen(terminal(folder));
  ASSERT_TRUE(screen.wait_for_text("Type <Q>"));
  screen.type("f");
  ASSERT_TRUE(screen.wait_for_text("Name ?"));
  screen.type("VYR.EXE\r");
  ASSERT_TRUE(screen.wait_for_text(" Patching, please wait ..."));
  // The scan takes milliseconds now: the break lands in it or at a later wait, and what was
  // patched up to the break is on disk.
  screen.type("\x03");
  ASSERT_TRUE(screen.wait_for_text("*Break*", 30s));
  ASSERT_TRUE(screen.wait_for_text("Hit any key to return to system"));
  ASSERT_TRUE(testing::press_key_after_prompt(screen, " "));
  EXPECT_EQ(screen.wait_exit(), 130);

  ASSERT_TRUE(fs::exists(folder / "NIGHTVYR.EXE")) << "the stopped copy was erased";
  // The moment of the break varies from run to run, so the check accepts a copy patched up to some
  // point instead of one fixed result.
  expect_patched_up_to_some_point(read_file(folder / "NIGHTVYR.EXE"));
}

}  // namespace
}  // namespace owl::patcher_test
