// How a child interpreter's end reaches the run, and the run's end the child: a Ctrl+C that
// ends the child stops owlpatch (and a shell loop around it) but not owlsave; an exit status
// of 130 is no Ctrl+C; a killed owlpatch takes its interpreter with it. The interpreter is held
// at a gate, so that each event comes at a known step; every file is compared byte for byte.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "tests/faults_fixture.h"
#include "tests/support/gate.h"
#include "tests/support/key_prompt.h"
#include "tests/support/pty_screen.h"

namespace owl::faults {
namespace {

using testing::Gate;

// A demo folder whose executable holds no place to patch: the patch fails and its copy is
// erased after the final key.
void make_unpatchable(const fs::path& folder) {
  make_demo(folder);
  write_file(folder / "VYR.EXE", std::string(20'000, 'j'));
}

// The folder is as before; with copy_stays, but for a working copy of the executable's bytes.
void expect_folder(const fs::path& folder, const Snapshot& before, bool copy_stays) {
  Snapshot after = snapshot(folder);
  if (copy_stays) {
    ASSERT_EQ(after.count("NIGHTVYR.EXE"), 1u) << "the working copy was erased";
    EXPECT_EQ(read_file(folder / "NIGHTVYR.EXE"), read_file(folder / "VYR.EXE"));
    after.erase("NIGHTVYR.EXE");
  }
  EXPECT_EQ(after, before);
}

// `while true; do owlpatch; done` in a terminal: Ctrl+C while the held interpreter runs shows
// "*Break*", waits for the key of a break and ends owlpatch by SIGINT, so the loop stops.
// Held at the copy, nothing is copied; held at the erase after the final key, the failed copy
// stays.
TEST(ChildBreak, CtrlCThatEndsTheInterpreterStopsTheShellLoopWithNothingErased) {
  struct Case {
    const char* command;
    bool unpatchable;
    bool copy_stays;
  };
  for (const Case& c : {Case{"COPY", false, false}, Case{"ERASE", true, true}}) {
    SCOPED_TRACE(c.command);
    TempFolder temp;
    const fs::path folder = temp / "game";
    if (c.unpatchable) {
      make_unpatchable(folder);
    } else {
      make_demo(folder);
    }
    const Snapshot before = snapshot(folder);
    Gate gate(temp.path(), c.command, "run");

    testing::PtyScreen::Options options;
    options.argv = {"/bin/bash", "-c", "while true; do \"$0\"; done",
                    testing::bin_path("owlpatch")};
    options.cwd = folder.string();
    options.env = gate.environment();
    testing::PtyScreen screen(options);
    ASSERT_TRUE(screen.wait_for_text("Type <Q>")) << screen.screen_text();
    screen.type("f");
    ASSERT_TRUE(screen.wait_for_text("Name ?")) << screen.screen_text();
    screen.type("VYR.EXE\r");
    if (c.copy_stays) {
      ASSERT_TRUE(screen.wait_for_text(" Hit a <key> to quit the utility."))
          << screen.screen_text();
      screen.type("k");
    }
    ASSERT_GT(gate.wait_ready(screen.pid()), 0) << screen.screen_text();
    screen.type("\x03");
    ASSERT_TRUE(screen.wait_for_text("*Break*")) << screen.screen_text();
    ASSERT_TRUE(testing::press_key_after_prompt(screen, "k")) << screen.screen_text();
    EXPECT_EQ(screen.wait_exit(), 128 + SIGINT) << "the loop went on\n" << screen.screen_text();
    expect_folder(folder, before, c.copy_stays);
  }
}

// Ctrl+C that ends the interpreter is echoed by the terminal ("^C" where the child's output
// would go); the screen after it is the model's all the same, "*Break*" where the model has it:
// cell for cell the screen of a run whose interpreter ends by SIGINT itself, with no echo.
TEST(ChildBreak, AfterCtrlCEndsTheInterpreterTheScreenIsTheModels) {
  struct Shown {
    std::vector<std::tuple<std::u32string, int, int, bool, bool, bool>> cells;  // row by row
    std::string text;
  };
  const auto run_to_break = [](bool typed) {
    TempFolder temp;
    const fs::path folder = temp / "game";
    make_demo(folder);
    Gate gate(temp.path(), "COPY", typed ? "run" : "sigint");
    testing::PtyScreen::Options options;
    options.argv = {testing::bin_path("owlpatch")};
    options.cwd = folder.string();
    options.env = gate.environment();
    testing::PtyScreen screen(options);
    Shown shown;
    if (!screen.wait_for_text("Type <Q>")) return shown;
    screen.type("f");
    if (!screen.wait_for_text("Name ?")) return shown;
    screen.type("VYR.EXE\r");
    if (gate.wait_ready(screen.pid()) <= 0) return shown;
    if (typed) {
      screen.type("\x03");
    } else {
      gate.open();
    }
    if (!screen.wait_for_text("*Break*")) return shown;
    screen.settle();
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const testing::Cell cell = screen.cell(row, column);
        shown.cells.emplace_back(cell.chars, cell.fg, cell.bg, cell.bold, cell.blink, cell.reverse);
      }
    }
    shown.text = screen.screen_text();
    EXPECT_TRUE(testing::press_key_after_prompt(screen, "k")) << screen.screen_text();
    EXPECT_EQ(screen.wait_exit(), 128 + SIGINT) << screen.screen_text();
    return shown;
  };
  const Shown model = run_to_break(false);
  const Shown after_ctrl_c = run_to_break(true);
  ASSERT_EQ(model.cells.size(), 25u * 80u) << model.text;
  ASSERT_EQ(after_ctrl_c.cells.size(), model.cells.size()) << after_ctrl_c.text;
  const auto differs =
      std::mismatch(model.cells.begin(), model.cells.end(), after_ctrl_c.cells.begin());
  const std::size_t at = static_cast<std::size_t>(differs.first - model.cells.begin());
  EXPECT_EQ(at, model.cells.size())
      << "first at row " << at / 80 + 1 << ", column " << at % 80 + 1 << "\nthe model's:\n"
      << model.text << "after Ctrl+C:\n"
      << after_ctrl_c.text;
}

// In a stream: an interpreter that ends by SIGINT itself is owlpatch's break at the step after
// it, and owlsave's failed copy; an exit status of 130 is an ordinary end.
TEST(ChildBreak, HowTheInterpreterEndedDecidesInAStream) {
  struct Case {
    const char* what;
    const char* program;
    const char* command;  // the one the interpreter ends as end says
    const char* end;
    int status;
    const char* line;  // in the output, ending with a line end
    bool copy_stays;   // the working copy holds the executable's bytes afterwards
  };
  const Case cases[] = {
      {"copied, then SIGINT", "owlpatch", "COPY", "run,sigint", 130, "*Break*", true},
      {"copied, then 130", "owlpatch", "COPY", "run,130", 0,
       " VYR.EXE has been successfully patched for full night missions as NIGHTVYR.EXE", false},
      {"SIGINT at the erase", "owlpatch", "ERASE", "sigint", 130, "*Break*", true},
      {"SIGINT at the backup copy", "owlsave", "COPY", "sigint", 1,
       " No backup copy could be made.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    const fs::path folder = temp / "game";
    std::string input = "fVYR.EXE\n\n";
    if (std::string_view(c.program) == "owlsave") {
      fs::create_directory(folder);
      write_file(folder / "Career04.sve", career_bytes(150'000));
      write_file(folder / "NIGHT.fil", "\x11\x22\x33\x44");
      input = "Career04.sve\n\n";
    } else if (std::string_view(c.command) == "ERASE") {
      make_unpatchable(folder);
    } else {
      make_demo(folder);
    }
    const Snapshot before = snapshot(folder);

    // Opened beforehand: the interpreter passes the gate at once and ends as c.end says.
    Gate gate(temp.path(), c.command, c.end);
    gate.open();
    Launch launch = gated(gate, c.program, folder, input);
    const Ran ran = run(launch);
    EXPECT_EQ(ran.status, c.status) << ran.output;
    EXPECT_TRUE(has(ran.output, std::string(c.line) + "\r\n")) << ran.output;
    if (c.status == 130) {
      EXPECT_TRUE(ran.output.ends_with("*Break*\r\n")) << "the run went on after the break";
    }
    if (std::string_view(c.end) == "run,sigint") {
      EXPECT_FALSE(has(ran.output, "Patching")) << "the step after the copy ran";
    }
    if (c.status == 0) {
      EXPECT_NE(read_file(folder / "NIGHTVYR.EXE"), read_file(folder / "VYR.EXE")) << "unpatched";
      fs::remove(folder / "NIGHTVYR.EXE");
    }
    expect_folder(folder, before, c.copy_stays);
  }
}

// kill -9 of owlpatch while its interpreter is held before the copy: the interpreter ends
// with it (SIGTERM) and copies nothing, even once the gate opens.
TEST(ChildEndsWithItsParent, AKilledOwlpatchTakesItsInterpreterWithIt) {
  // This test becomes the orphaned interpreter's parent, so that it can wait for its end.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TempFolder temp;
  const fs::path folder = temp / "game";
  make_demo(folder);
  const Snapshot before = snapshot(folder);
  Gate gate(temp.path(), "COPY", "run");

  Launch launch = gated(gate, "owlpatch", folder, "fVYR.EXE\n");
  launch.keep_input_open = true;
  const Started started = start(launch);
  const pid_t interpreter = gate.wait_ready(started.pid);
  ASSERT_GT(interpreter, 0);
  ::kill(started.pid, SIGKILL);
  EXPECT_EQ(finish(started).status, 128 + SIGKILL);
  // Had it outlived its parent, it would copy now.
  gate.open();
  int status = 0;
  ASSERT_EQ(::waitpid(interpreter, &status, 0), interpreter);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
  EXPECT_EQ(snapshot(folder), before);
}

// An interpreter that leaves a process behind holding its output does not hold the run: the
// run reads until the interpreter itself has ended, shows its output and ends, while the
// process left behind still waits at the gate.
TEST(ChildEnd, AProcessTheInterpreterLeftBehindDoesNotHoldTheRun) {
  TempFolder temp;
  const fs::path folder = temp / "game";
  make_demo(folder);
  Gate gate(temp.path(), "COPY", "run,leave");
  Launch launch = gated(gate, "owlpatch", folder, "fVYR.EXE\n\n");
  const Started started = start(launch);
  const pid_t left = gate.wait_ready(started.pid);
  ASSERT_GT(left, 0);
  const Ran ran = finish(started);
  EXPECT_EQ(::kill(left, 0), 0) << "the process left behind has ended: the gate proves nothing";
  EXPECT_EQ(ran.status, 0) << ran.output;
  EXPECT_TRUE(has(ran.output, "        1 file(s) copied\r\n")) << ran.output;
  EXPECT_TRUE(has(ran.output, "has been successfully patched")) << ran.output;
  gate.open();
}

}  // namespace
}  // namespace owl::faults
