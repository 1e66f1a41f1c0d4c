// The console's end of a run against hostile input and outside events: bytes that must not
// reach a command, signals that end the run and its child, an interpreter that cannot start.
// Every file of the folder is compared afterwards, byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/faults_fixture.h"
#include "tests/support/key_prompt.h"
#include "tests/support/pty_screen.h"

namespace owl::faults {
namespace {

// A NUL cuts a command text on its way to the interpreter: the name typed with one must not
// turn into a copy onto the game's executable.
TEST(HostileInput, ControlBytesInATypedNameNeverReachACommand) {
  const std::string names[] = {
      std::string("NITE.FIL VYR.EXE\0", 17),
      std::string("NITE.FIL VYR.EXE\0\0 x", 20),
      std::string("NITE.FIL VYR.EXE\x01", 17),
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(::testing::PrintToString(name));
    TempFolder temp;
    const fs::path folder = temp / "demo";
    make_demo(folder);
    const Snapshot before = snapshot(folder);
    const Ran ran = run(scripted("owlpatch", folder, "f" + name + "\n\n"));
    EXPECT_FALSE(has(ran.output, "1 file(s) copied")) << ran.output;
    EXPECT_EQ(snapshot(folder), before) << ran.output;
  }
}

using namespace std::chrono_literals;

// A program that cannot start its interpreter gives the usual fatal report with one line
// under it that names the interpreter (on the screen, so a closing window still shows it) and,
// after the run, one line on standard error naming the path it tried and why; nothing in the
// folder changes.
TEST(MissingInterpreter, TheReportNamesItAndTheTriedPathAndTheReasonGoToStandardError) {
  struct Case {
    const char* program;
    const char* comspec;  // empty: none, so owlcmd beside the program is tried
    bool owlcmd_beside;   // a file named owlcmd beside the program, which is no program
    const char* reason;
    const char* line;  // under the report's line
  };
  const Case cases[] = {
      {"owlpatch", "", false, "No such file or directory",
       " The command interpreter owlcmd was not found beside owlpatch."},
      {"owlsave", "", false, "No such file or directory",
       " The command interpreter owlcmd was not found beside owlsave."},
      {"owlpatch", "", true, "Permission denied",
       " The command interpreter owlcmd beside owlpatch could not be started."},
      {"owlpatch", "/nonexistent/owlcmd", false, "No such file or directory",
       " The command interpreter named by COMSPEC could not be started."},
      {"owlpatch", "NOT_EXECUTABLE", false, "Permission denied",
       " The command interpreter named by COMSPEC could not be started."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.comspec + " " + c.line);
    TempFolder temp;
    const fs::path folder = temp / "game";
    const fs::path bin = temp / "bin";
    fs::create_directory(bin);
    fs::copy_file(testing::bin_path(c.program), bin / c.program);
    if (c.owlcmd_beside) write_file(bin / "owlcmd", "text");
    write_file(temp / "NOT_EXECUTABLE", "");
    std::string input;
    if (std::string_view(c.program) == "owlpatch") {
      make_demo(folder);
      input = "fVYR.EXE\n\n";
    } else {
      fs::create_directory(folder);
      write_file(folder / "Career04.sve", career_bytes(150'000));
      write_file(folder / "NIGHT.fil", "\x11\x22\x33\x44");
      input = "Career04.sve\n\n";
    }
    std::string comspec = c.comspec;
    if (comspec == "NOT_EXECUTABLE") comspec = (temp / "NOT_EXECUTABLE").string();
    const std::string tried = comspec.empty() ? (bin / "owlcmd").string() : comspec;
    const Snapshot before = snapshot(folder);

    Launch launch = scripted(c.program, folder, input);
    launch.argv = {"/bin/sh",
                   "-c",
                   "unset COMSPEC; [ -n \"$2\" ] && export COMSPEC=\"$2\"; "
                   "\"$0\" 2> \"$1\"",
                   (bin / c.program).string(),
                   (temp / "err").string(),
                   comspec};
    const Ran ran = run(launch);
    EXPECT_EQ(ran.status, 5) << ran.output;
    // The report's line, then this one, then the end of the output (a stream has no prompt).
    const std::size_t report = ran.output.find("\r\nIllegal function call in ");
    ASSERT_NE(report, std::string::npos) << ran.output;
    const std::size_t report_end = ran.output.find("\r\n", report + 2);
    EXPECT_EQ(ran.output.substr(report_end), "\r\n" + std::string(c.line) + "\r\n") << ran.output;
    EXPECT_EQ(read_file(temp / "err"), std::string(c.program) +
                                           ": cannot start the command interpreter " + tried +
                                           ": " + c.reason + "\n");
    EXPECT_EQ(snapshot(folder), before);
  }
}

// In a terminal the line stands right under the report's line, before the blank line and the
// key prompt.
TEST(MissingInterpreter, TheScreenShowsTheLineUnderTheReportBeforeTheKeyPrompt) {
  struct Case {
    const char* program;
    const char* typed;  // after the title screen
    const char* line;
  };
  const Case cases[] = {
      {"owlpatch", "fVYR.EXE\r", " The command interpreter owlcmd was not found beside owlpatch."},
      {"owlsave", "Career04.sve\r",
       " The command interpreter owlcmd was not found beside owlsave."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    TempFolder temp;
    const fs::path folder = temp / "game";
    const fs::path bin = temp / "bin";
    fs::create_directory(bin);
    fs::copy_file(testing::bin_path(c.program), bin / c.program);
    if (std::string_view(c.program) == "owlpatch") {
      make_demo(folder);
    } else {
      fs::create_directory(folder);
      write_file(folder / "Career04.sve", career_bytes(150'000));
      write_file(folder / "NIGHT.fil", "\x11\x22\x33\x44");
    }
    const Snapshot before = snapshot(folder);
    testing::PtyScreen::Options options;
    options.argv = {(bin / c.program).string()};
    options.cwd = folder.string();
    options.env["COMSPEC"] = "";
    testing::PtyScreen screen(options);
    ASSERT_TRUE(
        screen.wait_for_text(std::string_view(c.program) == "owlpatch" ? "Type <Q>" : " Name ?"))
        << screen.screen_text();
    if (std::string_view(c.program) == "owlpatch") {
      screen.type("f");
      ASSERT_TRUE(screen.wait_for_text("Name ?")) << screen.screen_text();
      screen.type(std::string(c.typed).substr(1));
    } else {
      screen.type(c.typed);
    }
    ASSERT_TRUE(screen.wait_for_text("Hit any key to return to system")) << screen.screen_text();
    // The report's line may wrap onto a second row; the line comes right after it.
    int report = 0;
    int line = 0;
    for (int row = 1; row <= 25; ++row) {
      if (screen.row_text(row).starts_with("Illegal function call in ")) report = row;
      if (report > 0 && line == 0 && screen.row_text(row).starts_with(c.line)) line = row;
    }
    ASSERT_GT(report, 0) << screen.screen_text();
    ASSERT_TRUE(line == report + 1 || line == report + 2) << screen.screen_text();
    EXPECT_NE(screen.row_text(line - 1), std::string(80, ' ')) << screen.screen_text();
    EXPECT_EQ(screen.row_text(line), c.line + std::string(80 - std::strlen(c.line), ' '))
        << screen.screen_text();
    ASSERT_LE(line, 23) << screen.screen_text();
    EXPECT_EQ(screen.row_text(line + 1), std::string(80, ' ')) << screen.screen_text();
    EXPECT_TRUE(screen.row_text(line + 2).starts_with("Hit any key to return to system"))
        << screen.screen_text();
    ASSERT_TRUE(testing::press_key_after_prompt(screen, "x")) << screen.screen_text();
    EXPECT_EQ(screen.wait_exit(), 5);
    EXPECT_EQ(snapshot(folder), before);
  }
}

// Reads all the output of a started program and waits for it: the raw wait status.
int wait_status(const Started& started, std::string* output = nullptr) {
  const Ran ran = finish(started);
  if (output != nullptr) *output = ran.output;
  return ran.wait_status;
}

// Whether the process ended by the signal itself, without a core dump.
::testing::AssertionResult ended_by(int status, int number) {
  if (WIFSIGNALED(status) && WTERMSIG(status) == number && !WCOREDUMP(status)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "wait status " << status << " (exited " << WIFEXITED(status) << " with "
         << WEXITSTATUS(status) << ", signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
         << ")";
}

// A signal that stops owlpatch while its interpreter runs: the interpreter is gone at once
// and writes nothing more, the folder is as it was, and the caller sees the signal.
TEST(EndingSignals, StopTheRunningInterpreterAndEndByTheSignal) {
  enum class How { send, close_output };
  const struct {
    const char* what;
    How how;
    int number;
  } cases[] = {
      {"SIGTERM", How::send, SIGTERM},
      {"SIGHUP", How::send, SIGHUP},
      {"a closed output pipe", How::close_output, SIGPIPE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    const fs::path folder = temp / "demo";
    make_demo(folder);
    const fs::path io = temp / "io";
    fs::create_directory(io);
    const Snapshot before = snapshot(folder);

    Launch launch = scripted("owlpatch", folder, "fVYR.EXE\n");
    launch.keep_input_open = true;
    launch.env = {{"COMSPEC", testing::bin_path("busy_interpreter")},
                  {"BUSY_PID", (io / "pid").string()},
                  {"BUSY_RECORD", (io / "record").string()}};
    Started started = start(launch);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (read_file(io / "record").size() < 20 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    const std::string pid_text = read_file(io / "pid");
    ASSERT_FALSE(pid_text.empty()) << "the interpreter never ran";
    const pid_t interpreter = std::stoi(pid_text);

    if (c.how == How::send) {
      ::kill(started.pid, c.number);
    } else {
      ::close(started.output_fd);
      started.output_fd = -1;
    }
    const int status = wait_status(started);
    const std::size_t written = read_file(io / "record").size();
    const bool gone = ::kill(interpreter, 0) != 0 && errno == ESRCH;
    if (!gone) ::kill(interpreter, SIGKILL);
    EXPECT_TRUE(gone) << "the interpreter still runs after its parent ended";
    EXPECT_TRUE(ended_by(status, c.number));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(read_file(io / "record").size(), written) << "written after the parent ended";
    EXPECT_EQ(snapshot(folder), before);
  }
}

// What a calling shell sees of a run ended by a signal: the signal itself for the four that
// are raised again, 128 + n for the others, and "*Break*" closed by a line end.
TEST(EndingSignals, TheCallingShellSeesTheSignalOrItsStatus) {
  const struct {
    int number;
    bool raised_again;
  } cases[] = {{SIGINT, true},   {SIGHUP, true},   {SIGTERM, true},  {SIGPIPE, true},
               {SIGUSR1, false}, {SIGALRM, false}, {SIGQUIT, false}, {SIGXCPU, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.number));
    TempFolder temp;
    const std::string signal_step = "signal:" + std::to_string(c.number);
    Launch direct;
    direct.argv = {testing::bin_path("console_probe"), "patcher", "text:before", signal_step,
                   "line:never"};
    direct.cwd = temp.path();
    std::string output;
    const int status = wait_status(start(direct), &output);
    if (c.raised_again) {
      EXPECT_TRUE(ended_by(status, c.number));
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.number) << status;
    }
    EXPECT_EQ(output, c.number == SIGINT ? "before*Break*\r\n" : "before");

    Launch shell = direct;
    shell.argv = {"/bin/sh", "-c", "\"$@\"; echo \" shell saw $?\"", "sh"};
    shell.argv.insert(shell.argv.end(), direct.argv.begin(), direct.argv.end());
    const Ran ran = run(shell);
    EXPECT_TRUE(has(ran.output, " shell saw " + std::to_string(128 + c.number) + "\n"))
        << ran.output;
  }
}

// Ctrl+C ends the run by SIGINT after its clean-up, so an interactive shell stops its loop
// there instead of starting the next run.
TEST(EndingSignals, CtrlCStopsAShellLoopAtTheFirstRun) {
  TempFolder temp;
  const fs::path folder = temp / "demo";
  make_demo(folder);
  const Snapshot before = snapshot(folder);
  testing::PtyScreen::Options options;
  options.argv = {"/bin/bash", "--norc", "--noprofile", "-i"};
  options.cwd = folder.string();
  options.env = {{"PS1", "$ "}, {"HISTFILE", "/dev/null"}};
  testing::PtyScreen screen(options);
  ASSERT_TRUE(screen.wait_for_text("$ "));
  screen.type("for i in 1 2; do echo \"run $i\"; " + testing::bin_path("owlpatch") + "; done\r");
  ASSERT_TRUE(screen.wait_for_text("Type <Q>")) << screen.screen_text();
  screen.type("\x03");
  ASSERT_TRUE(testing::press_key_after_prompt(screen, "x")) << screen.screen_text();
  // The shell's next prompt, below the last screen: keys typed before it would be dropped.
  ASSERT_TRUE(screen.wait_until([](const testing::PtyScreen& s) {
    return s.row_text(s.cursor().first).starts_with("$ ");
  })) << screen.screen_text();
  screen.type("echo \"shell saw $?\"\r");
  ASSERT_TRUE(screen.wait_for_text("shell saw 130")) << screen.screen_text();
  EXPECT_FALSE(has(screen.raw_output(), "run 2")) << "the loop went on";
  screen.type("exit\r");
  EXPECT_EQ(screen.wait_exit(), 0);
  EXPECT_EQ(snapshot(folder), before);
}

}  // namespace
}  // namespace owl::faults
