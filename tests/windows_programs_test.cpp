// owlpatch.exe, owlsave.exe and owlcmd.exe under wine against the Linux programs: the same
// input gives the same output bytes, the same status and the same files, byte for byte; in a
// terminal, the same screens and outcomes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "tests/owlpatch_fixture.h"
#include "tests/support/command_forms.h"
#include "tests/support/key_prompt.h"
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
  fs::path folder;  // where the runs ran (removed by now)
};

const std::string kFolderSearched = " The folder searched is ";

// How wine spells a Linux folder: drive Z: is the root, with backslashes.
std::string wine_spelling(const fs::path& folder) {
  std::string spelled = "Z:" + folder.string();
  std::replace(spelled.begin(), spelled.end(), '/', '\\');
  return spelled;
}

// The output without the line that names the folder searched, which names each host's own
// folder in its own spelling; the line goes to folder_line (empty when there is none).
std::string without_folder_line(std::string output, std::string& folder_line) {
  folder_line.clear();
  const std::size_t at = output.find("\r\n" + kFolderSearched);
  if (at == std::string::npos) return output;
  const std::size_t end = output.find("\r\n", at + 2);
  folder_line = output.substr(at + 2, end - (at + 2));
  output.erase(at, end - at);
  return output;
}

class WindowsProgramsUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wine::runs("owlpatch")) {
      GTEST_SKIP() << wine::why_not("owlpatch");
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
    outcome.folder = fs::canonical(folder);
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

// The line that names the folder searched spells each host's own folder: it is compared with
// that host's spelling, the rest byte for byte.
TEST_F(WindowsProgramsUnderWine, StreamRunsGiveTheLinuxBytesStatusesAndFiles) {
  struct Case {
    const char* what;
    const char* kind;
    const char* program;
    std::vector<std::string> inputs;  // one run each, in the same folder
    bool folder_on_linux = false;     // the last run names the folder searched
    bool folder_on_windows = false;
  };
  const std::vector<Case> cases = {
      {"patched for full night", "owlpatch", "owlpatch", {"fVYR.EXE\n\n"}},
      {"patched for dusk, CR LF line ends", "owlpatch", "owlpatch", {"dVYR.EXE\r\n\r\n"}},
      {"a second run on its own copy", "owlpatch", "owlpatch", {"fVYR.EXE\n\n", "fVYR.EXE\n\n"}},
      {"a missing executable", "owlpatch", "owlpatch", {"fNONE.EXE\n\n"}, true, true},
      // A plain missing name on Linux; on Windows a device, refused before any look-up.
      {"a device name", "owlpatch", "owlpatch", {"fNUL\n\n"}, true, false},
      {"control bytes dropped, byte 26 kept out",
       "owlpatch",
       "owlpatch",
       {"fVY\x01R.\x1a"
        "EXE\n\n"}},
      {"quit at the title", "owlpatch", "owlpatch", {"q"}},
      {"the end of input at the title", "owlpatch", "owlpatch", {""}},
      {"the end of input in a question", "owlpatch", "owlpatch", {"fVYR"}, true, true},
      {"a career converted", "owlsave", "owlsave", {"Career04.sve\n\n"}},
      {"a second conversion refused",
       "owlsave",
       "owlsave",
       {"Career04.sve\n\n", "Career04.sve\n\n"}},
      {"a career that is not there", "owlsave", "owlsave", {"NONE.sve\n\n"}, true, true},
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
      const bool last = i + 1 == k.inputs.size();
      std::string linux_line, windows_line;
      EXPECT_EQ(without_folder_line(on_windows.outputs[i], windows_line),
                without_folder_line(on_linux.outputs[i], linux_line))
          << k.what << ", run " << i + 1;
      EXPECT_EQ(linux_line,
                last && k.folder_on_linux ? kFolderSearched + on_linux.folder.string() + "." : "")
          << k.what;
      EXPECT_EQ(windows_line, last && k.folder_on_windows
                                  ? kFolderSearched + wine_spelling(on_windows.folder) + "."
                                  : "")
          << k.what;
    }
    EXPECT_TRUE(on_windows.files == on_linux.files) << k.what << ": the files differ";
  }
}

// --help speaks of Windows: a cmd example, no COMSPEC, no printf, no signals.
TEST_F(WindowsProgramsUnderWine, HelpSpeaksOfWindows) {
  const std::pair<const char*, const char*> examples[] = {
      {"owlpatch", "  (echo fVYR.EXE& echo.) | owlpatch.exe\n"},
      {"owlsave", "  (echo Career04.sve& echo.) | owlsave.exe\n"},
      {"owlcmd", "  owlcmd.exe /C \"COPY VYR.EXE VYR.BAK\"\n"},
  };
  for (const auto& [program, example] : examples) {
    SCOPED_TRACE(program);
    const Outcome help = run("owlpatch", {{kWine, exe(program), "--help"}}, {""});
    ASSERT_EQ(help.statuses, std::vector<int>{0});
    const std::string& text = help.outputs[0];
    EXPECT_NE(text.find(example), std::string::npos) << text;
    EXPECT_NE(text.find("Exit status:\n  0 "), std::string::npos) << text;
    for (const char* unix_word : {"COMSPEC", "printf", "signal"}) {
      EXPECT_EQ(text.find(unix_word), std::string::npos) << unix_word << " in:\n" << text;
    }
  }
}

// The command text in each form a user types it, the unsplit line exactly as written (through
// a starter of ours: wine's own start quotes every argument again, and wine's cmd cannot run
// owlcmd.exe's lines as cmd does). The same table runs on Linux. The --help example runs as
// written through wine directly: wine hands the quoted text on as a typed line has it.
TEST_F(WindowsProgramsUnderWine, TheCommandTextAsAUserTypesIt) {
  const TempFolder temp;
  const fs::path folder = demo(temp, "owlpatch", "game");
  for (const testing::CommandForm& form : testing::command_forms()) {
    SCOPED_TRACE(form.what);
    testing::Launch typed;
    typed.argv = {kWine, exe("windows_start_as_typed")};
    typed.cwd = folder;
    typed.input_file = "/dev/null";
    typed.env["OWL_TYPED_LINE"] = std::string("owlcmd.exe ") + form.line;
    const testing::Ran ran = testing::run(typed);
    EXPECT_EQ(ran.status, form.status);
    EXPECT_EQ(ran.output, form.output);
    if (form.copied) {
      EXPECT_TRUE(read_file(folder / "VYR.BAK") == read_file(folder / "VYR.EXE"));
    } else {
      EXPECT_FALSE(fs::exists(folder / "VYR.BAK"));
    }
    fs::remove(folder / "VYR.BAK");
  }
  const std::vector<std::string> example = {kWine, exe("owlcmd"), "/C", "COPY VYR.EXE VYR.BAK"};
  EXPECT_EQ(patcher_test::run_program(example, folder, "/dev/null", temp / "out"), 0);
  EXPECT_EQ(read_file(temp / "out"), "        1 file(s) copied\r\n");
  EXPECT_TRUE(read_file(folder / "VYR.BAK") == read_file(folder / "VYR.EXE"));
}

// The folder line of a deep start folder is cut at its start to "..." and its tail; a name
// outside ASCII is shown in code page 437 ("?" for a character it lacks), as on Linux.
TEST_F(WindowsProgramsUnderWine, TheFolderSearchedFitsOneRowInCodePage437) {
  const std::string tail = "vyr-" + std::string(47, 'n');  // with its separator, the last 52
  struct Case {
    const char* what;
    std::vector<std::string> folders;  // beneath the temporary folder, as Linux names them
    bool cut;
    std::string shown;  // the path's end as the line shows it
  };
  const Case cases[] = {
      {"deeper than 80 columns", {std::string(60, 'd'), tail}, true, "\\" + tail},
      {"a character of code page 437", {"caf\xC3\xA9"}, false, "\\caf\x82"},
      {"one that code page 437 lacks", {"\xE2\x82\xACuro"}, false, "\\?uro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempFolder temp;
    fs::path folder = temp.path();
    for (const std::string& name : c.folders) folder /= name;
    fs::create_directories(folder);
    const std::string line =
        c.cut ? kFolderSearched + "..." + c.shown + "."
              : kFolderSearched + wine_spelling(fs::canonical(temp.path())) + c.shown + ".";
    write_file(temp / "in", "fNONE.EXE\n\n");
    EXPECT_EQ(
        patcher_test::run_program({kWine, exe("owlpatch")}, folder, temp / "in", temp / "out"), 1);
    EXPECT_NE(read_file(temp / "out").find("\r\n" + line + "\r\n"), std::string::npos)
        << read_file(temp / "out");
    write_file(temp / "in", "NONE.sve\n\n");
    patcher_test::run_program({kWine, exe("owlsave")}, folder, temp / "in", temp / "out");
    EXPECT_NE(read_file(temp / "out").find(" Please, retype the name\r\n" + line + "\r\n"),
              std::string::npos)
        << read_file(temp / "out");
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

std::unique_ptr<TerminalRun> in_terminal(
    const std::string& kind, const std::string& program, bool windows,
    const std::function<void(const fs::path&)>& prepare = [](const fs::path&) {}) {
  auto run = std::make_unique<TerminalRun>();
  run->folder = run->temp / "game";
  EXPECT_EQ(patcher_test::run_program({bin_path("owldemo"), kind, run->folder.string()},
                                      run->temp.path()),
            0);
  prepare(run->folder);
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

// A failed patch says why in one line on both hosts: the same screens, but for the folder
// searched, which each host spells its own way; afterwards the same files.
TEST_F(WindowsProgramsUnderWine, AFailedPatchSaysWhyOnTheLinuxScreen) {
  for (const patcher_test::WhyCase& c : patcher_test::why_cases()) {
    SCOPED_TRACE(c.what);
    auto windows = in_terminal("owlpatch", "owlpatch", true, c.prepare);
    auto linux = in_terminal("owlpatch", "owlpatch", false, c.prepare);
    for (TerminalRun* run : {windows.get(), linux.get()}) {
      // Each screen drawn whole before its keys: the console takes keys once it is.
      ASSERT_TRUE(run->screen->wait_for_text("Type <Q>", 30s)) << run->screen->screen_text();
      run->screen->settle();
      run->screen->type("f");
      ASSERT_TRUE(run->screen->wait_for_text("Name ?", 30s)) << run->screen->screen_text();
      run->screen->settle();
      run->screen->type(c.typed + "\r");
      ASSERT_TRUE(run->screen->wait_for_text(patcher_test::kHitAKey, 30s))
          << run->screen->screen_text();
      run->screen->settle();
    }
    const std::string why_windows =
        c.why.empty() ? kFolderSearched + wine_spelling(fs::canonical(windows->folder)) + "."
                      : c.why;
    const std::string why_linux = c.why.empty() ? patcher_test::folder_line(linux->folder) : c.why;
    EXPECT_EQ(windows->screen->row_text(13), padded(why_windows));
    EXPECT_EQ(linux->screen->row_text(13), padded(why_linux));
    for (int row = 1; row <= 25; ++row) {
      if (row == 13) continue;
      EXPECT_EQ(windows->screen->row_text(row), linux->screen->row_text(row)) << "row " << row;
    }
    windows->screen->type("x");
    linux->screen->type("x");
    EXPECT_EQ(windows->screen->wait_exit(30s), 1);
    EXPECT_EQ(linux->screen->wait_exit(), 1);
    EXPECT_TRUE(files_of(windows->folder) == files_of(linux->folder)) << "the files differ";
  }
}

// owlsave's not-found screen names the folder searched on row 11, each host in its spelling.
TEST_F(WindowsProgramsUnderWine, TheNotFoundScreenNamesTheFolderSearchedOnRow11) {
  auto windows = in_terminal("owlsave", "owlsave", true);
  auto linux = in_terminal("owlsave", "owlsave", false);
  for (TerminalRun* run : {windows.get(), linux.get()}) {
    ASSERT_TRUE(run->screen->wait_for_text(" Name ? ", 30s)) << run->screen->screen_text();
    run->screen->settle();  // until the console is drawn whole and takes keys
    run->screen->type("NONE.sve\r");
    ASSERT_TRUE(run->screen->wait_for_text("has not been found", 30s))
        << run->screen->screen_text();
    run->screen->settle();
  }
  EXPECT_EQ(windows->screen->row_text(11),
            padded(kFolderSearched + wine_spelling(fs::canonical(windows->folder)) + "."));
  EXPECT_EQ(linux->screen->row_text(11), padded(patcher_test::folder_line(linux->folder)));
  for (int row = 1; row <= 25; ++row) {
    if (row == 11) continue;
    EXPECT_EQ(windows->screen->row_text(row), linux->screen->row_text(row)) << "row " << row;
  }
  for (TerminalRun* run : {windows.get(), linux.get()}) {
    run->screen->type("x");
    ASSERT_TRUE(run->screen->wait_for_text(" Name ? ", 30s)) << run->screen->screen_text();
    run->screen->type("\r");
  }
  EXPECT_EQ(windows->screen->wait_exit(30s), 0);
  EXPECT_EQ(linux->screen->wait_exit(), 0);
  EXPECT_TRUE(files_of(windows->folder) == files_of(linux->folder)) << "the files differ";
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

// Starts the Windows program that keeps the folder's file to itself until its input ends, as
// the game still running does; said gets what it says once it holds the file ("held\n").
testing::Started start_holding(const fs::path& folder, const std::string& name, std::string& said) {
  testing::Launch hold;
  hold.argv = {kWine, exe("windows_hold_file"), "/C", name};
  hold.cwd = folder;
  hold.keep_input_open = true;
  hold.errors = testing::Errors::inherited;
  const testing::Started holder = testing::start(hold);
  char c = 0;
  while (said.find('\n') == std::string::npos && ::read(holder.output_fd, &c, 1) == 1) said += c;
  return holder;
}

// Ends the holder's input, so that it lets the file go: its status.
int let_go(testing::Started holder) {
  ::close(holder.input_fd);
  holder.input_fd = -1;
  return testing::finish(holder).status;
}

// A file that another program keeps to itself (the game still running) is in use, never
// missing: COPY from it, COPY onto it and ERASE of it say so ("Sharing violation - NAME", the
// name as typed), status 1; nothing changes. The copy onto it and the erase are refused once
// the retries for a brief hold (about two seconds) are over.
TEST_F(WindowsProgramsUnderWine, AFileHeldByAnotherProgramIsInUseNotMissing) {
  const TempFolder temp;
  const fs::path folder = demo(temp, "owlpatch", "game");
  std::string said;
  const testing::Started holder = start_holding(folder, "VYR.EXE", said);
  ASSERT_EQ(said, "held\n");
  const auto before = files_of(folder);
  struct Case {
    std::vector<std::string> words;
    std::string report;
  };
  const Case cases[] = {
      {{"COPY", "VYR.EXE", "NIGHTVYR.EXE"},
       "Sharing violation - VYR.EXE\r\n        0 file(s) copied\r\n"},
      {{"COPY", "NITE.FIL", "vyr.exe"},
       "Sharing violation - vyr.exe\r\n        0 file(s) copied\r\n"},
      {{"ERASE", "VYR.EXE"}, "Sharing violation - VYR.EXE\r\n"},
  };
  for (const Case& k : cases) {
    std::vector<std::string> argv = {kWine, exe("owlcmd"), "/C"};
    argv.insert(argv.end(), k.words.begin(), k.words.end());
    EXPECT_EQ(patcher_test::run_program(argv, folder, "/dev/null", temp / "out"), 1) << k.words[0];
    EXPECT_EQ(read_file(temp / "out"), k.report) << k.words[0];
    EXPECT_TRUE(files_of(folder) == before) << k.words[0] << ": the files changed";
  }
  EXPECT_EQ(let_go(holder), 0);
}

// The player's line under a fatal report: a career file that the game still holds, and a name
// that breaks the DOS rules; the report as before, nothing changed.
TEST_F(WindowsProgramsUnderWine, AFatalReportSaysWhatThePlayerCanDoAboutIt) {
  const struct {
    const char* what;
    std::string typed;
    bool held;
    std::string report;
    std::string line;
    int status;
  } cases[] = {
      {"held by the game", "Career04.sve", true, "Permission denied in module OWLSAVE ",
       " Career04.sve is in use by another program: close the game and try again.", 70},
      {"no DOS name", "Career2024.sve", false, "Bad file name in module OWLSAVE ",
       " Names are DOS names: at most 8 characters, a dot and 3 more, no blanks.", 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TempFolder temp;
    const fs::path folder = demo(temp, "owlsave", "game");
    testing::Started holder;
    if (c.held) {
      std::string said;
      holder = start_holding(folder, "Career04.sve", said);
      ASSERT_EQ(said, "held\n");
    }
    const auto before = files_of(folder);
    write_file(temp / "in", c.typed + "\n\n");
    EXPECT_EQ(patcher_test::run_program({kWine, exe("owlsave")}, folder, temp / "in", temp / "out"),
              c.status);
    const std::string out = read_file(temp / "out");
    const std::size_t at = out.find("\r\n" + c.report + " at address ");
    ASSERT_NE(at, std::string::npos) << out;
    const std::size_t end = out.find("\r\n", at + 2);
    ASSERT_NE(end, std::string::npos) << out;
    EXPECT_EQ(out.substr(end + 2), c.line + "\r\n") << out;
    EXPECT_TRUE(files_of(folder) == before) << "the files changed";
    if (c.held) {
      EXPECT_EQ(let_go(holder), 0);
    }
  }
}

// The same message and status as on Linux, with the place named as each host's users call it.
TEST_F(WindowsProgramsUnderWine, AConsoleSmallerThan80x25GetsTheLinuxMessageAndStatus) {
  // The message as one line: the screen wraps it at 80 columns.
  const auto message = [](const std::string& screen) {
    std::string text;
    for (const char c : screen) {
      if (c != '\n') text += c;
    }
    return text;
  };
  for (const std::string program : {"owlpatch", "owlsave"}) {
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
    const std::string rest =
        " must have at least 80 columns and 25 rows; it has 80 columns and 24 rows";
    EXPECT_EQ(message(windows.screen_text()), program + ": the console window" + rest);
    EXPECT_EQ(message(linux.screen_text()), program + ": the terminal" + rest);
    EXPECT_TRUE(fs::is_empty(temp.path())) << program;
  }
}

// A Windows path of wine's Z: drive for a path of this machine.
std::string on_z(const fs::path& path) {
  std::string text = "Z:" + path.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

// Two runs of one program in one folder under wine: the first, started from a copied program
// folder whose owlcmd.exe holds it at a gate (two fifos) in its copy command, the second the
// build's own, run whole meanwhile: refused at once with status 1, nothing changed; the first
// then ends as a lone Linux run would.
TEST_F(WindowsProgramsUnderWine, ASecondRunMeanwhileIsRefusedAndChangesNothing) {
  const struct {
    const char* kind;
    const char* program;
    const char* input;
    const char* line;  // the second run's, after the lines of its refusal
  } cases[] = {
      {"owlsave", "owlsave", "Career04.sve\n\n",
       " The Career file Career04.sve has not been modified\r\n \r\n"
       " Another run is changing files in this folder.\r\n"},
      {"owlpatch", "owlpatch", "fVYR.EXE\n\n",
       " The executable is maybe already patched or not present in the folder.\r\n"
       " Another run is changing files in this folder.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const TempFolder temp;
    const fs::path folder = demo(temp, c.kind, "game");
    const fs::path lone = demo(temp, c.kind, "lone");
    write_file(temp / "in", c.input);
    ASSERT_EQ(patcher_test::run_program({bin_path(c.program)}, lone, temp / "in", temp / "out"), 0);
    const auto before = files_of(folder);

    const fs::path programs = temp / "programs";
    fs::create_directory(programs);
    fs::copy_file(exe(c.program), programs / (std::string(c.program) + ".exe"));
    fs::copy_file(exe("windows_gated_owlcmd"), programs / "owlcmd.exe");
    const fs::path arrived = temp / "arrived";
    const fs::path gate = temp / "gate";
    ASSERT_EQ(::mkfifo(arrived.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    // Held both ways, so that no open waits; the gate's read waits for the byte below.
    const int arrived_fd = ::open(arrived.c_str(), O_RDWR | O_CLOEXEC);
    const int gate_fd = ::open(gate.c_str(), O_RDWR | O_CLOEXEC);

    Launch held;
    held.argv = {kWine, (programs / (std::string(c.program) + ".exe")).string()};
    held.cwd = folder;
    held.input = c.input;
    held.env["GATE_ARRIVED"] = on_z(arrived);
    held.env["GATE_OPEN"] = on_z(gate);
    held.env["GATE_NEXT"] = on_z(exe("owlcmd"));
    const Started first = start(held);
    pollfd ready{arrived_fd, POLLIN, 0};
    char byte = 0;
    // The bound only ends a broken run's test.
    ASSERT_TRUE(::poll(&ready, 1, 60'000) == 1 && ::read(arrived_fd, &byte, 1) == 1);

    const int status =
        patcher_test::run_program({kWine, exe(c.program)}, folder, temp / "in", temp / "second");
    const std::string second = read_file(temp / "second");
    EXPECT_EQ(status, 1) << second;
    EXPECT_NE(second.find(c.line), std::string::npos) << second;
    EXPECT_EQ(second.find("file(s) copied"), std::string::npos) << second;
    EXPECT_TRUE(files_of(folder) == before) << "the second run changed files";

    ASSERT_EQ(::write(gate_fd, "g", 1), 1);
    const Ran ended = finish(first);
    EXPECT_EQ(ended.status, 0) << ended.output;
    EXPECT_TRUE(files_of(folder) == files_of(lone)) << "the files differ from a lone run's";
    ::close(arrived_fd);
    ::close(gate_fd);
  }
}

// A program folder of its own: the program copied into it, with or without an interpreter
// beside it (a copy of a stand-in, or a file that is no program).
fs::path program_folder(const TempFolder& temp, const std::string& program,
                        const std::string& owlcmd_from = "", const std::string& owlcmd_text = "") {
  const fs::path bin = temp / "bin";
  fs::create_directory(bin);
  fs::copy_file(exe(program), bin / (program + ".exe"));
  if (!owlcmd_from.empty()) fs::copy_file(owlcmd_from, bin / "owlcmd.exe");
  if (!owlcmd_text.empty()) write_file(bin / "owlcmd.exe", owlcmd_text);
  return bin;
}

// The output from the fatal report's line on, without that line.
std::string after_report(const std::string& output) {
  const std::size_t report = output.find("\r\nIllegal function call in ");
  if (report == std::string::npos) return "no report in: " + output;
  return output.substr(output.find("\r\n", report + 2));
}

TEST_F(WindowsProgramsUnderWine, AnInterpreterThatCannotStartIsNamedInTheWindowsNames) {
  struct Case {
    const char* kind;
    const char* program;
    const char* input;
    const char* owlcmd_text;  // empty: no owlcmd.exe beside the program
    const char* line;
  };
  const Case cases[] = {
      {"owlpatch", "owlpatch", "fVYR.EXE\n\n", "",
       " The command interpreter owlcmd.exe was not found beside owlpatch.exe."},
      {"owlsave", "owlsave", "Career04.sve\n\n", "",
       " The command interpreter owlcmd.exe was not found beside owlsave.exe."},
      {"owlpatch", "owlpatch", "fVYR.EXE\n\n", "no program",
       " The command interpreter owlcmd.exe beside owlpatch.exe could not be started."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const TempFolder temp;
    const fs::path folder = demo(temp, c.kind, "game");
    const fs::path bin = program_folder(temp, c.program, "", c.owlcmd_text);
    const auto before = files_of(folder);
    write_file(temp / "in", c.input);
    Launch launch;
    launch.argv = {kWine, (bin / (std::string(c.program) + ".exe")).string()};
    launch.cwd = folder;
    launch.input_file = temp / "in";
    launch.output_file = temp / "out";
    launch.errors = testing::Errors::apart;
    const Ran ran = testing::run(launch);
    EXPECT_EQ(ran.status, 5);
    EXPECT_EQ(after_report(read_file(temp / "out")), "\r\n" + std::string(c.line) + "\r\n");
    // Standard error names the path as Windows writes it.
    EXPECT_TRUE(ran.errors.starts_with(std::string(c.program) +
                                       ": cannot start the command interpreter " +
                                       on_z(bin / "owlcmd.exe") + ": "))
        << ran.errors;
    EXPECT_TRUE(files_of(folder) == before) << "the files changed";
  }

  // In a console window the line stands under the report, before the key prompt.
  const TempFolder temp;
  const fs::path folder = demo(temp, "owlpatch", "game");
  const fs::path bin = program_folder(temp, "owlpatch");
  PtyScreen::Options o;
  o.argv = {kWine, (bin / "owlpatch.exe").string()};
  o.cwd = folder.string();
  o.env = wine::environment();
  PtyScreen screen(o);
  ASSERT_TRUE(screen.wait_for_text("Type <Q>", 30s)) << screen.screen_text();
  screen.type("f");
  ASSERT_TRUE(screen.wait_for_text("Name ?")) << screen.screen_text();
  screen.type("VYR.EXE\r");
  ASSERT_TRUE(screen.wait_for_text("Hit any key to return to system")) << screen.screen_text();
  const std::string line = " The command interpreter owlcmd.exe was not found beside owlpatch.exe.";
  int row = 1;
  while (row < 23 && !screen.row_text(row).starts_with(line)) ++row;
  ASSERT_LT(row, 23) << screen.screen_text();
  EXPECT_NE(screen.row_text(row - 1), std::string(80, ' ')) << screen.screen_text();
  EXPECT_EQ(screen.row_text(row + 1), std::string(80, ' ')) << screen.screen_text();
  EXPECT_TRUE(screen.row_text(row + 2).starts_with("Hit any key to return to system"))
      << screen.screen_text();
  ASSERT_TRUE(press_key_after_prompt(screen, "x")) << screen.screen_text();
  EXPECT_EQ(screen.wait_exit(30s), 5);
}

// An interpreter that ends with STATUS_CONTROL_C_EXIT (Ctrl+C in its console) is owlpatch's
// break right after it, as SIGINT is on Linux; an exit code of 130 is an ordinary end, and
// owlsave keeps its refusal either way.
TEST_F(WindowsProgramsUnderWine, AnInterpreterEndedByCtrlCIsOwlpatchsBreak) {
  if (!wine::runs("windows_exit_probe")) GTEST_SKIP() << wine::why_not("windows_exit_probe");
  struct Case {
    const char* kind;
    const char* input;
    const char* code;
    int status;
    const char* end;  // the output ends with it
  };
  const Case cases[] = {
      {"owlpatch", "fVYR.EXE\n\n", "0xC000013A", 130, "*Break*\r\n"},
      {"owlpatch", "fVYR.EXE\n\n", "130", 1, " Hit a <key> to quit the utility.\r\n"},
      {"owlsave", "Career04.sve\n\n", "0xC000013A", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.code);
    const TempFolder temp;
    const fs::path folder = demo(temp, c.kind, "game");
    const fs::path bin = program_folder(temp, c.kind, exe("windows_exit_probe"));
    const auto before = files_of(folder);
    write_file(temp / "in", c.input);
    std::vector<std::string> argv = {"/usr/bin/env", "EXIT_PROBE_CODE=" + std::string(c.code),
                                     kWine, (bin / (std::string(c.kind) + ".exe")).string()};
    const int status = patcher_test::run_program(argv, folder, temp / "in", temp / "out");
    const std::string output = read_file(temp / "out");
    EXPECT_EQ(status, c.status) << output;
    EXPECT_TRUE(output.ends_with(c.end)) << output;
    if (std::string_view(c.kind) == "owlsave") {
      EXPECT_NE(output.find(" No backup copy could be made.\r\n"), std::string::npos) << output;
    }
    EXPECT_TRUE(files_of(folder) == before) << "the files changed";
  }
}

// The failed copy saved in place during the wait (another size, the same file id) stays; an
// untouched one is erased by the key or by the end of input there, as on Linux.
TEST_F(WindowsProgramsUnderWine, AFailedCopySavedInPlaceDuringTheWaitStays) {
  const struct {
    const char* what;
    bool saved;
    bool end_of_input;  // instead of the key
  } cases[] = {{"saved in place", true, false},
               {"untouched", false, false},
               {"untouched, the input ends", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TempFolder temp;
    const fs::path folder = demo(temp, "owlpatch", "game");
    write_file(folder / "OLD.EXE", std::string(4096, 'o'));
    const auto before = files_of(folder);
    Launch launch;
    launch.argv = {kWine, exe("owlpatch")};
    launch.cwd = folder;
    launch.input = "fOLD.EXE\n";
    launch.keep_input_open = true;
    const Started started = start(launch);
    std::string seen;
    ASSERT_TRUE(wait_for_output(started, seen, "Hit a <key> to quit the utility.", 60s)) << seen;
    ASSERT_TRUE(fs::exists(folder / "NIGHTVYR.EXE"));
    if (c.saved) {
      const int fd = ::open((folder / "NIGHTVYR.EXE").c_str(), O_WRONLY | O_TRUNC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, "saved", 5), 5);
      ::close(fd);
    }
    Started ending = started;
    if (c.end_of_input) {
      ::close(ending.input_fd);
      ending.input_fd = -1;
    } else {
      ASSERT_EQ(::write(started.input_fd, "\n", 1), 1);
    }
    const Ran ended = finish(ending);
    EXPECT_EQ(ended.status, 1) << seen << ended.output;
    auto expected = before;
    if (c.saved) expected["NIGHTVYR.EXE"] = "saved";
    EXPECT_TRUE(files_of(folder) == expected) << "the files differ";
  }
}

}  // namespace
}  // namespace owl::testing
