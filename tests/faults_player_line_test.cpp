// The player's line under a fatal report: chosen by the host's fault where the services know
// the cause, the report itself as before, in a terminal and in stream mode alike. Each cause
// through the real program in a real folder; every file compared afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "tests/faults_fixture.h"
#include "tests/support/key_prompt.h"
#include "tests/support/pty_screen.h"
#include "tests/support/sanitized.h"

namespace owl::faults {
namespace {

using testing::kSanitized;

struct Case {
  const char* what;
  const char* program;  // owlsave, or its build on a disk where another program holds a file
  std::string name;     // typed at the prompt
  std::function<void(const fs::path&)> prepare;
  rlim_t file_size_limit = RLIM_INFINITY;
  rlim_t open_files_limit = RLIM_INFINITY;
  bool as_ordinary_user = false;
  std::string report;  // the report's line up to " at address"
  std::string line;    // the player's line under it; empty: none
  int status = 0;
  std::set<std::string> made = {};  // files the run made before its end (the backup)
};

const std::string kCareer = career_bytes(100);  // the night block lies past its end

void career_folder(const fs::path& folder) {
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::all);
  write_file(folder / "Career04.sve", kCareer);
  fs::permissions(folder / "Career04.sve", fs::perms::all);
  write_file(folder / "NIGHT.fil", "\x11\x22\x33\x44\x55");
  set_mtime(folder / "Career04.sve", 1'200'000'000, 7);
}

const auto kNothing = [](const fs::path&) {};

// Five descriptors: the standard streams, the start folder and one more, so that the open of
// the career file is refused.
const Case kOutOfOpenFiles = {"no more open files",
                              "owlsave",
                              "Career04.sve",
                              kNothing,
                              RLIM_INFINITY,
                              5,
                              false,
                              "Too many files in module OWLSAVE ",
                              " Too many files are open.",
                              67};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      // The night block is written past the career file's end: the size limit stops it there.
      {"the disk is full (the size limit)",
       "owlsave",
       "Career04.sve",
       kNothing,
       139'437,
       RLIM_INFINITY,
       false,
       "Disk full in module OWLSAVE ",
       " The disk is full.",
       61,
       {"Kareer04.sve"}},
      {"held by another program", "owlsave_held_file", "career04.SVE", kNothing, RLIM_INFINITY,
       RLIM_INFINITY, false, "Permission denied in module OWLSAVE ",
       " career04.SVE is in use by another program: close the game and try again.", 70},
      {"a read-only career file",
       "owlsave",
       "Career04.sve",
       [](const fs::path& folder) {
         fs::permissions(folder / "Career04.sve",
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       RLIM_INFINITY,
       RLIM_INFINITY,
       false,
       "Path/File access error in module OWLSAVE ",
       " Career04.sve is read-only.",
       75,
       {"Kareer04.sve"}},
      // The superuser may create in any folder: the ordinary user's run.
      {"a new file in a read-only folder", "owlsave", "Career09.sve",
       [](const fs::path& folder) {
         fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
       },
       RLIM_INFINITY, RLIM_INFINITY, true, "Path/File access error in module OWLSAVE ",
       " The folder is read-only.", 75},
      {"a name longer than a DOS name", "owlsave", "Career2024.sve", kNothing, RLIM_INFINITY,
       RLIM_INFINITY, false, "Bad file name in module OWLSAVE ",
       " Names are DOS names: at most 8 characters, a dot and 3 more, no blanks.", 64},
      {"a name with a blank", "owlsave", "My Career.sve", kNothing, RLIM_INFINITY, RLIM_INFINITY,
       false, "Bad file name in module OWLSAVE ",
       " Names are DOS names: at most 8 characters, a dot and 3 more, no blanks.", 64},
      // A folder by the career file's name: a cause the services do not tell a player.
      {"a folder as the career file", "owlsave", "SAVES",
       [](const fs::path& folder) { fs::create_directory(folder / "SAVES"); }, RLIM_INFINITY,
       RLIM_INFINITY, false, "Path/File access error in module OWLSAVE ", "", 75},
  };
  return all;
}

// The folder's files, back to the test's own rights, against the ones before the run: the
// files the run made are the career file's backup, every other file as it was.
void expect_files(const fs::path& folder, const Snapshot& before, const Case& c) {
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
  Snapshot after = snapshot(folder);
  for (const std::string& name : c.made) {
    EXPECT_EQ(read_file(folder / name), kCareer) << name;
    after.erase(name);
  }
  EXPECT_EQ(after, before);
}

// The case's folder, made and prepared, with its files before the run.
struct CaseFolder {
  explicit CaseFolder(const Case& c) {
    career_folder(folder);
    c.prepare(folder);
    before = snapshot(folder);
  }
  TempFolder temp;
  const fs::path folder = temp / "game";
  Snapshot before;
};

// The case's limits and the file the other program holds, for a run in stream mode or in a
// terminal alike.
template <class Start>
void start_as_the_case_says(const Case& c, Start& start) {
  start.file_size_limit = c.file_size_limit;
  start.open_files_limit = c.open_files_limit;
  start.as_ordinary_user = c.as_ordinary_user;
  start.env["OWL_TEST_HELD_FILE"] = "Career04.sve";
}

// A stream-mode run: the report ends the output, its line, then the player's.
void expect_in_stream(const Case& c) {
  SCOPED_TRACE(c.what);
  const CaseFolder made(c);
  const fs::path& folder = made.folder;
  Launch launch = scripted(c.program, folder, c.name + "\n\n");
  start_as_the_case_says(c, launch);
  const Ran ran = run(launch);
  EXPECT_EQ(ran.status, c.status) << ran.output;
  const std::size_t at = ran.output.find("\r\n" + c.report + " at address ");
  ASSERT_NE(at, std::string::npos) << ran.output;
  const std::size_t end = ran.output.find("\r\n", at + 2);
  ASSERT_NE(end, std::string::npos) << ran.output;
  EXPECT_EQ(ran.output.substr(end + 2), c.line.empty() ? "" : c.line + "\r\n") << ran.output;
  expect_files(folder, made.before, c);
}

// A run in a terminal: the player's line on the row under the report's.
void expect_on_screen(const Case& c) {
  SCOPED_TRACE(c.what);
  const CaseFolder made(c);
  const fs::path& folder = made.folder;
  testing::PtyScreen::Options options;
  options.argv = {testing::bin_path(c.program)};
  options.cwd = folder.string();
  start_as_the_case_says(c, options);
  testing::PtyScreen screen(options);
  ASSERT_TRUE(screen.wait_for_text(" Name ? ")) << screen.screen_text();
  screen.type(c.name + "\r");
  ASSERT_TRUE(screen.wait_for_text("Hit any key to return to system")) << screen.screen_text();
  int report_row = 0;
  for (int row = 1; row <= 25 && report_row == 0; ++row) {
    if (screen.row_text(row).starts_with(c.report + " at address ")) report_row = row;
  }
  ASSERT_NE(report_row, 0) << screen.screen_text();
  ASSERT_LT(report_row, 25) << screen.screen_text();
  std::string under = screen.row_text(report_row + 1);
  under.erase(under.find_last_not_of(' ') + 1);
  EXPECT_EQ(under, c.line) << screen.screen_text();
  ASSERT_TRUE(testing::press_key_after_prompt(screen, "x"));
  EXPECT_EQ(screen.wait_exit(), c.status);
  expect_files(folder, made.before, c);
}

TEST(PlayerLine, StreamModeGivesTheFaultsLineUnderTheReport) {
  for (const Case& c : cases()) expect_in_stream(c);
}

TEST(PlayerLine, OnScreenTheLineStandsUnderTheReport) {
  for (const Case& c : cases()) expect_on_screen(c);
}

TEST(PlayerLine, OutOfOpenFilesInStreamModeAndOnScreen) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizers' runtime opens files of its own: short of descriptors, it "
                    "reports on itself";
  }
  expect_in_stream(kOutOfOpenFiles);
  expect_on_screen(kOutOfOpenFiles);
}

}  // namespace
}  // namespace owl::faults
