// owlpatch.exe, owlsave.exe and owlcmd.exe under wine against the Linux programs: the same
// input gives the same output bytes, the same status and the same files, byte for byte; in a
// terminal, the same screens and outcomes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/owlpatch_fixture.h"
#include "tests/support/launch.h"
#include "tests/support/pty_screen.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_paths.h"
#include "tests/support/wine.h"

namespace owl::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using wine::kWine;

using wine::exe;

// Every regular file beneath the folder with its bytes.
std::map<std::string, std::string> files_of(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
    }
  }
  return files;
}

struct Outcome {
  std::vector<std::string> outputs;
  std::vector<int> statuses;
  std::map<std::string, std::string> files;
};

class WindowsProgramsUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wine::runs("owlpatch")) {
      GTEST_SKIP() << "no mingw-w64 cross compiler or no wine on this machine";
    }
    wine::use_environment();
  }

  // A new demo folder for the program's kind (owlpatch or owlsave), inside temp.
  static fs::path demo(const TempFolder& temp, const std::string& kind, const std::string& name) {
    const fs::path folder = temp / name;
    EXPECT_EQ(patcher_test::run_program({bin_path("owldemo"), kind, folder.string()}, temp.path()),
              0);
    return folder;
  }

  // Runs each argv in turn in a new demo folder, each with its input; outputs, statuses and
  // the files at the end.
  static Outcome run(const std::string& kind, const std::vector<std::vector<std::string>>& runs,
                     const std::vector<std::string>& inputs) {
    const TempFolder temp;
    const fs::path folder = demo(temp, kind, "game");
    Outcome outcome;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      write_file(temp / "in", inputs[i]);
      outcome.statuses.push_back(
          patcher_test::run_program(runs[i], folder, temp / "in", temp / "out"));
      outcome.outputs.push_back(read_file(temp / "out"));
    }
    outcome.files = files_of(folder);
    return outcome;
  }
};

TEST_F(WindowsProgramsUnderWine, StreamRunsGiveTheLinuxBytesStatusesAndFiles) {
  struct Case {
    const char* what;
    const char* kind;
    const char* program;
    std::vector<std::string> inputs;  // one run each, in the same folder
  };
  const std::vector<Case> cases = {
      {"patched for full night", "owlpatch", "owlpatch", {"fVYR.EXE\n\n"}},
      {"patched for dusk, CR LF line ends", "owlpatch", "owlpatch", {"dVYR.EXE\r\n\r\n"}},
      {"a second run on its own copy", "owlpatch", "owlpatch", {"fVYR.EXE\n\n", "fVYR.EXE\n\n"}},
      {"a missing executable", "owlpatch", "owlpatch", {"fNONE.EXE\n\n"}},
      {"a device name", "owlpatch", "owlpatch", {"fNUL\n\n"}},
      {"control bytes dropped, byte 26 kept out",
       "owlpatch",
       "owlpatch",
       {"fVY\x01R.\x1a"
        "EXE\n\n"}},
      {"quit at the title", "owlpatch", "owlpatch", {"q"}},
      {"the end of input at the title", "owlpatch", "owlpatch", {""}},
      {"the end of input in a question", "owlpatch", "owlpatch", {"fVYR"}},
      {"a career converted", "owlsave", "owlsave", {"Career04.sve\n\n"}},
      {"a second conversion refused",
       "owlsave",
       "owlsave",
       {"Career04.sve\n\n", "Career04.sve\n\n"}},
      {"a career that is not there", "owlsave", "owlsave", {"NONE.sve\n\n"}},
      {"a name that breaks the rules", "owlsave", "owlsave", {"TOOLONGNAME.sve\n\n"}},
  };
  for (const Case& k : cases) {
    std::vector<std::vector<std::string>> linux_runs, windows_runs;
    for (std::size_t i = 0; i < k.inputs.size(); ++i) {
      linux_runs.push_back({bin_path(k.program)});
      windows_runs.push_back({kWine, exe(k.program)});
    }
    const Outcome on_linux = run(k.kind, linux_runs, k.inputs);
    const Outcome on_windows = run(k.kind, windows_runs, k.inputs);
    EXPECT_EQ(on_windows.statuses, on_linux.statuses) << k.what;
    for (std::size_t i = 0; i < k.inputs.size(); ++i) {
      EXPECT_EQ(on_windows.outputs[i], on_linux.outputs[i]) << k.what << ", run " << i + 1;
    }
    EXPECT_TRUE(on_windows.files == on_linux.files) << k.what << ": the files differ";
  }
}

TEST_F(WindowsProgramsUnderWine, TheInterpreterGivesTheLinuxBytesStatusesAndFiles) {
  // wine joins the words after "/C" with blanks into owlcmd.exe's unsplit command line.
  const std::vector<std::vector<std::string>> commands = {
      {"COPY", "VYR.EXE", "NIGHTVYR.EXE"},
      {"copy", "\\VYR.EXE", "c:BACK.EXE"},
      {"COPY", "NONE.EXE", "X.EXE"},
      {"COPY", "VYR.EXE", "VYR.EXE"},
      {"ERASE", "NITE.FIL"},
      {"DEL", "NONE.FIL"},
      {"COPY", "VYR.EXE"},
      {"COPY", "*.EXE", "X"},
      {"TYPE", "NITE.FIL"},
      {"ERASE", "..\\NITE.FIL"},
  };
  for (const auto& words : commands) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    std::vector<std::string> on_windows_argv = {kWine, exe("owlcmd"), "/C"};
    on_windows_argv.insert(on_windows_argv.end(), words.begin(), words.end());
    const Outcome on_linux = run("owlpatch", {{bin_path("owlcmd"), "/C", text}}, {""});
    const Outcome on_windows = run("owlpatch", {on_windows_argv}, {""});
    EXPECT_EQ(on_windows.statuses, on_linux.statuses) << text;
    EXPECT_EQ(on_windows.outputs, on_linux.outputs) << text;
    EXPECT_TRUE(on_windows.files == on_linux.files) << text << ": the files differ";
  }
}

// One program in a terminal: under wine or on Linux, in a new demo folder.
struct TerminalRun {
  TempFolder temp;
  fs::path folder;
  std::unique_ptr<PtyScreen> screen;
};

std::unique_ptr<TerminalRun> in_terminal(const std::string& kind, const std::string& program,
                                         bool windows) {
  auto run = std::make_unique<TerminalRun>();
  run->folder = run->temp / "game";
  EXPECT_EQ(patcher_test::run_program({bin_path("owldemo"), kind, run->folder.string()},
                                      run->temp.path()),
            0);
  PtyScreen::Options o;
  o.argv = windows ? std::vector<std::string>{kWine, exe(program)}
                   : std::vector<std::string>{bin_path(program)};
  o.cwd = run->folder.string();
  o.env = wine::environment();
  run->screen = std::make_unique<PtyScreen>(o);
  return run;
}

// Whether both screens show the text, and then the same 25 rows.
void expect_same_screen(TerminalRun& windows, TerminalRun& linux, const std::string& text,
                        const std::string& step) {
  ASSERT_TRUE(windows.screen->wait_for_text(text, 30s)) << step << "\n"
                                                        << windows.screen->screen_text();
  ASSERT_TRUE(linux.screen->wait_for_text(text)) << step << "\n" << linux.screen->screen_text();
  windows.screen->settle();
  linux.screen->settle();
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(windows.screen->row_text(row), linux.screen->row_text(row))
        << step << ", row " << row;
  }
}

TEST_F(WindowsProgramsUnderWine, InATerminalTheScreensAndFilesAreTheLinuxOnes) {
  struct Step {
    const char* typed;
    const char* shown;  // once both show it, their screens are compared
  };
  struct Case {
    const char* kind;
    const char* program;
    std::vector<Step> steps;
    int status;
  };
  const std::vector<Case> cases = {
      {"owlpatch",
       "owlpatch",
       {{"", "Type <Q>"}, {"f", "Name ?"}, {"VYR.EXE\r", patcher_test::kHitAKey}, {"x", ""}},
       0},
      {"owlpatch", "owlpatch", {{"", "Type <Q>"}, {"\x03", "Hit any key"}, {"x", ""}}, 130},
      {"owlsave",
       "owlsave",
       {{"", "?"}, {"Career04.sve\r", "has been modified for night missions"}, {"x", ""}},
       0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.program) + " " + std::to_string(k.steps.size()) + " steps");
    auto windows = in_terminal(k.kind, k.program, true);
    auto linux = in_terminal(k.kind, k.program, false);
    for (const Step& step : k.steps) {
      windows->screen->type(step.typed);
      linux->screen->type(step.typed);
      if (*step.shown != '\0') {
        expect_same_screen(*windows, *linux, step.shown, std::string("after ") + step.typed);
      }
    }
    EXPECT_EQ(windows->screen->wait_exit(30s), k.status);
    EXPECT_EQ(linux->screen->wait_exit(), k.status);
    EXPECT_TRUE(files_of(windows->folder) == files_of(linux->folder)) << "the files differ";
  }
}

TEST_F(WindowsProgramsUnderWine, TheHostsDeviceNamesAreRefusedOnWindowsAndNothingIsTouched) {
  // On Linux these are plain names; Windows reaches a device by them in any folder.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"COPY", "VYR.EXE", "NUL.TXT"},
        std::vector<std::string>{"COPY", "VYR.EXE", "\\COM1"},
        std::vector<std::string>{"COPY", "aux.c", "X.EXE"},
        std::vector<std::string>{"ERASE", "LPT3.DAT"}}) {
    const TempFolder temp;
    const fs::path folder = demo(temp, "owlpatch", "game");
    const auto before = files_of(folder);
    std::vector<std::string> argv = {kWine, exe("owlcmd"), "/C"};
    argv.insert(argv.end(), words.begin(), words.end());
    EXPECT_EQ(patcher_test::run_program(argv, folder, "/dev/null", temp / "out"), 1)
        << words[2 % words.size()];
    EXPECT_TRUE(files_of(folder) == before) << words[1];
  }
}

// A backup that is read-only and already holds the career file's bytes: the copy onto it is
// refused, the backup still counts, and the career file is converted, as on Linux.
TEST_F(WindowsProgramsUnderWine, AReadOnlyBackupOfTheSameBytesConvertsAsOnLinux) {
  Outcome outcomes[2];
  for (const bool windows : {false, true}) {
    const TempFolder temp;
    const fs::path folder = demo(temp, "owlsave", "game");
    fs::copy_file(folder / "Career04.sve", folder / "Kareer04.sve");
    fs::permissions(folder / "Kareer04.sve",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    write_file(temp / "in", "Career04.sve\n\n");
    const std::vector<std::string> argv = windows ? std::vector<std::string>{kWine, exe("owlsave")}
                                                  : std::vector<std::string>{bin_path("owlsave")};
    Outcome& outcome = outcomes[windows];
    outcome.statuses.push_back(patcher_test::run_program(argv, folder, temp / "in", temp / "out"));
    outcome.outputs.push_back(read_file(temp / "out"));
    outcome.files = files_of(folder);
    fs::permissions(folder / "Kareer04.sve", fs::perms::owner_write, fs::perm_options::add);
  }
  EXPECT_EQ(outcomes[0].statuses, std::vector<int>{0});
  EXPECT_EQ(outcomes[1].statuses, outcomes[0].statuses);
  EXPECT_EQ(outcomes[1].outputs, outcomes[0].outputs);
  EXPECT_TRUE(outcomes[1].files == outcomes[0].files) << "the files differ";
}

// A file that another program keeps to itself (the game still running) is in use, never
// missing: COPY from it says so; ERASE of it is refused; nothing changes.
TEST_F(WindowsProgramsUnderWine, AFileHeldByAnotherProgramIsInUseNotMissing) {
  const TempFolder temp;
  const fs::path folder = demo(temp, "owlpatch", "game");
  testing::Launch hold;
  hold.argv = {kWine, exe("windows_hold_file"), "/C", "VYR.EXE"};
  hold.cwd = folder;
  hold.keep_input_open = true;
  hold.errors = testing::Errors::inherited;
  const testing::Started holder = testing::start(hold);
  std::string said;
  char c = 0;
  while (said.find('\n') == std::string::npos && ::read(holder.output_fd, &c, 1) == 1) said += c;
  ASSERT_EQ(said, "held\n");
  const auto before = files_of(folder);
  struct Case {
    std::vector<std::string> words;
    std::string report;
  };
  const Case cases[] = {
      {{"COPY", "VYR.EXE", "NIGHTVYR.EXE"},
       "Sharing violation - VYR.EXE\r\n        0 file(s) copied\r\n"},
      {{"ERASE", "VYR.EXE"}, "Access denied\r\n"},
  };
  for (const Case& k : cases) {
    std::vector<std::string> argv = {kWine, exe("owlcmd"), "/C"};
    argv.insert(argv.end(), k.words.begin(), k.words.end());
    EXPECT_EQ(patcher_test::run_program(argv, folder, "/dev/null", temp / "out"), 1) << k.words[0];
    EXPECT_EQ(read_file(temp / "out"), k.report) << k.words[0];
    EXPECT_TRUE(files_of(folder) == before) << k.words[0] << ": the files changed";
  }
  testing::Started letting_go = holder;  // its input ends: it lets the file go
  ::close(letting_go.input_fd);
  letting_go.input_fd = -1;
  EXPECT_EQ(testing::finish(letting_go).status, 0);
}

TEST_F(WindowsProgramsUnderWine, AConsoleSmallerThan80x25GetsTheLinuxMessageAndStatus) {
  for (const char* program : {"owlpatch", "owlsave"}) {
    const TempFolder temp;
    PtyScreen::Options o;
    o.cwd = temp.path().string();
    o.rows = 24;
    o.env = wine::environment();
    o.argv = {kWine, exe(program)};
    PtyScreen windows(o);
    o.argv = {bin_path(program)};
    PtyScreen linux(o);
    EXPECT_EQ(windows.wait_exit(30s), 1) << program;
    EXPECT_EQ(linux.wait_exit(), 1) << program;
    windows.settle();
    linux.settle();
    EXPECT_EQ(windows.screen_text(), linux.screen_text()) << program;
    EXPECT_TRUE(fs::is_empty(temp.path())) << program;
  }
}

}  // namespace
}  // namespace owl::testing
