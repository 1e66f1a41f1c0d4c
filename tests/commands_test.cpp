// run_command: the interpreter it starts, what the interpreter is given and inherits, where
// its output lands. The programs are real: command_probe runs the console and run_command,
// echo_interpreter stands in for the interpreter and records what it got.
#include "services/console/commands.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/death.h"
#include "tests/support/fake_host.h"
#include "tests/support/key_prompt.h"
#include "tests/support/launch.h"
#include "tests/support/pty_screen.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_paths.h"

namespace owl {
namespace {

namespace fs = std::filesystem;

using testing::Ran;

// Runs command_probe with the steps in the folder, standard input empty and output in a pipe
// (stream mode). Environment: the test's, with COMSPEC replaced (or removed when absent) and
// the extra variables. Descriptor 5 is left open into the probe, as a careless parent might.
Ran run_probe(const fs::path& folder, const std::vector<std::string>& steps,
              const std::optional<std::string>& comspec,
              const std::map<std::string, std::string>& extra = {}) {
  testing::Launch launch;
  launch.argv = {testing::bin_path("command_probe")};
  launch.argv.insert(launch.argv.end(), steps.begin(), steps.end());
  launch.cwd = folder;
  launch.input_file = "/dev/null";
  launch.errors = testing::Errors::inherited;
  launch.stray_descriptor = 5;
  launch.env["COMSPEC"] = comspec;
  for (const auto& [name, value] : extra) launch.env[name] = value;
  return testing::run(launch);
}

using owl::testing::read_file;

class RunCommand : public ::testing::Test {
 protected:
  std::map<std::string, std::string> echo(const std::string& output = "ECHO\r\n") const {
    return {{"ECHO_RECORD", record_.string()}, {"ECHO_OUTPUT", output}};
  }

  const testing::TempFolder temp_{"commands_test"};
  const fs::path folder_ = temp_.path();
  const fs::path record_ = folder_ / "record.txt";
  const std::string echo_interpreter_ = testing::bin_path("echo_interpreter");
};

TEST_F(RunCommand, HandsSlashCAndTheTextUnsplitToComspec) {
  const Ran ran = run_probe(folder_, {"line:before", "run:COPY  a\tb c", "line:after"},
                            echo_interpreter_, echo());
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.output, "before\r\nECHO\r\nafter\r\n");
  const std::string record = read_file(record_);
  EXPECT_EQ(record.substr(0, record.find("fd:")), "arg:/C\narg:COPY  a\tb c\n");
}

TEST_F(RunCommand, TheChildInheritsNoDescriptorNoIgnoredSignalAndNoInput) {
  const Ran ran = run_probe(folder_, {"run:X"}, echo_interpreter_, echo());
  EXPECT_EQ(ran.status, 0);
  const std::string record = read_file(record_);
  EXPECT_NE(record.find("fd:0\nfd:1\nfd:2\nstdin:/dev/null\n"), std::string::npos) << record;
  EXPECT_EQ(record.find("fd:3"), std::string::npos) << record;
  EXPECT_EQ(record.find("fd:5"), std::string::npos) << record;
  // Signals 1 to 31 (the low half of the masks); the C library keeps two of its own above.
  EXPECT_NE(record.find("SigBlk:\t0000000000000000"), std::string::npos) << record;
  const std::size_t ignored = record.find("SigIgn:\t");
  ASSERT_NE(ignored, std::string::npos);
  EXPECT_EQ(std::stoul(record.substr(ignored + 8, 16), nullptr, 16) & 0x7FFFFFFF, 0u) << record;
}

TEST_F(RunCommand, TheOutcomeIsNotLookedAt) {
  auto extra = echo("failed\r\n");
  extra["ECHO_STATUS"] = "3";
  const Ran ran = run_probe(folder_, {"run:DEL X", "line:after"}, echo_interpreter_, extra);
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.output, "failed\r\nafter\r\n");
}

TEST_F(RunCommand, TakesAtMost124Bytes) {
  const Ran longest = run_probe(folder_, {"repeat:124,x"}, echo_interpreter_, echo());
  EXPECT_EQ(longest.status, 0);
  EXPECT_NE(read_file(record_).find("arg:" + std::string(124, 'x') + "\n"), std::string::npos);

  fs::remove(record_);
  const Ran too_long =
      run_probe(folder_, {"line:before", "repeat:125,x"}, echo_interpreter_, echo());
  EXPECT_EQ(too_long.status, 5);
  EXPECT_EQ(too_long.output.find("before\r\n\r\nIllegal function call in "), 0u) << too_long.output;
  EXPECT_FALSE(fs::exists(record_));
}

// The interpreter would see the text only up to a NUL: such a text runs nothing.
TEST_F(RunCommand, ATextHoldingANulIsIllegalFunctionCall) {
  for (const std::string text : {"COPY NITE.FIL VYR.EXE\\0", "\\0", "ERASE\\0 X"}) {
    const Ran ran =
        run_probe(folder_, {"line:before", "run:" + text, "line:after"}, echo_interpreter_, echo());
    EXPECT_EQ(ran.status, 5) << text;
    EXPECT_EQ(ran.output.find("before\r\n\r\nIllegal function call in "), 0u) << ran.output;
    EXPECT_EQ(ran.output.find("after"), std::string::npos) << ran.output;
    EXPECT_FALSE(fs::exists(record_)) << text;
  }
}

TEST_F(RunCommand, AnInterpreterThatCannotStartIsIllegalFunctionCall) {
  const std::string not_a_program = (folder_ / "NOTEXEC").string();
  std::ofstream(not_a_program) << "text";
  for (const std::string& comspec :
       {(folder_ / "missing").string(), not_a_program, folder_.string()}) {
    const Ran ran = run_probe(folder_, {"run:DEL X", "line:after"}, comspec, echo());
    EXPECT_EQ(ran.status, 5) << comspec;
    EXPECT_EQ(ran.output.find("\r\nIllegal function call in "), 0u) << ran.output;
    EXPECT_EQ(ran.output.find("after"), std::string::npos) << ran.output;
  }
}

// Without an absolute COMSPEC the interpreter is owlcmd beside the running program, never a
// program of that name in the current folder or on the search path.
TEST_F(RunCommand, OtherwiseRunsOwlcmdBesideTheProgram) {
  const fs::path decoy = folder_ / "owlcmd";
  fs::copy_file(echo_interpreter_, decoy);
  fs::copy_file(echo_interpreter_, folder_ / "COMMAND.COM");
  auto extra = echo();
  extra["PATH"] = folder_.string();
  for (const std::optional<std::string>& comspec :
       {std::optional<std::string>(), std::optional<std::string>("owlcmd"),
        std::optional<std::string>("\\COMMAND.COM"), std::optional<std::string>("")}) {
    std::ofstream(folder_ / "NIGHTVYR.EXE") << "copy";
    const Ran ran =
        run_probe(folder_, {"run:ERASE nightvyr.exe", "run:DEL NIGHTVYR.EXE"}, comspec, extra);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.output, "File not found\r\n");
    EXPECT_FALSE(fs::exists(folder_ / "NIGHTVYR.EXE"));
    EXPECT_FALSE(fs::exists(record_));
  }
}

TEST_F(RunCommand, OwlcmdCopiesThroughRunCommand) {
  std::ofstream(folder_ / "VYR.EXE") << "game";
  const Ran ran =
      run_probe(folder_, {"run:COPY vyr.exe NIGHTVYR.EXE", "run:COPY X Y"}, std::nullopt);
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.output,
            "        1 file(s) copied\r\nFile not found - X\r\n        0 file(s) copied\r\n");
  EXPECT_EQ(read_file(folder_ / "NIGHTVYR.EXE"), "game");
}

// In a terminal the child has the terminal in its line mode, draws from the output position,
// and the program's next output continues where the child's ended.
TEST_F(RunCommand, InATerminalTheOutputLandsAtTheOutputPosition) {
  testing::PtyScreen::Options options;
  options.argv = {
      testing::bin_path("command_probe"), "line:first", "text:ABC", "run:X", "line:after", "key"};
  options.cwd = folder_.string();
  options.env = echo("XYZ\r\nnext");
  options.env["COMSPEC"] = echo_interpreter_;
  testing::PtyScreen screen(options);
  ASSERT_TRUE(screen.wait_for_text("nextafter")) << screen.screen_text();
  EXPECT_EQ(screen.row_text(1).substr(0, 6), "first ") << screen.screen_text();
  EXPECT_EQ(screen.row_text(2).substr(0, 7), "ABCXYZ ");
  EXPECT_EQ(screen.row_text(3).substr(0, 10), "nextafter ");
  const std::string record = read_file(record_);
  EXPECT_NE(record.find("stdin:/dev/pts/"), std::string::npos) << record;
  EXPECT_NE(record.find("canonical:1"), std::string::npos) << record;
  screen.type("k");
  EXPECT_EQ(screen.wait_exit(), 0);
}

// Ctrl+C while the interpreter runs reaches the child alone; once it has ended the child, a
// program whose break acts at every step takes it as its own right after the child's output,
// and one whose break acts only at a typed line goes on.
TEST_F(RunCommand, CtrlCThatEndsTheChildIsTheRunsBreakWhereItActsAtEveryStep) {
  struct Case {
    bool as_converter;
    const char* shown;
    int status;
  };
  for (const Case& c : {Case{false, "*Break*", 130}, Case{true, "after", 0}}) {
    SCOPED_TRACE(c.shown);
    testing::PtyScreen::Options options;
    options.argv = {testing::bin_path("command_probe"), "run:X", "line:after", "key"};
    if (c.as_converter) options.argv.insert(options.argv.begin() + 1, "as:owlsave");
    options.cwd = folder_.string();
    options.env = echo("waiting");
    options.env["COMSPEC"] = echo_interpreter_;
    options.env["ECHO_WAIT"] = "1";
    testing::PtyScreen screen(options);
    ASSERT_TRUE(screen.wait_for_text("waiting")) << screen.screen_text();
    screen.type("\x03");
    ASSERT_TRUE(screen.wait_for_text(c.shown)) << screen.screen_text();
    EXPECT_EQ(screen.screen_text().find(c.as_converter ? "*Break*" : "after"), std::string::npos)
        << screen.screen_text();
    if (c.as_converter) {
      screen.type("k");
    } else {
      ASSERT_TRUE(testing::press_key_after_prompt(screen, "k")) << screen.screen_text();
    }
    EXPECT_EQ(screen.wait_exit(), c.status);
  }
}

// The host's refusals other than memory, and memory, through a scripted child process.
class RefusingChild final : public testing::ForwardingProcesses {
 public:
  explicit RefusingChild(host::Fault fault) : fault_(fault) {}
  host::Fault start(const std::string&, const std::vector<std::string>&, bool,
                    std::string& reason) override {
    reason = "refused";
    return fault_;
  }
  std::size_t read_output(char*, std::size_t) override { return 0; }
  host::Ending wait() override { return host::Ending::otherwise; }

 private:
  host::Fault fault_;
};

TEST(RunCommandDeathTest, NoMemoryToStartIsOutOfMemory) {
  RefusingChild no_memory(host::Fault::no_memory);
  host::install({.processes = &no_memory});
  EXPECT_EXIT(OWL_WITH_STDOUT_ON_STDERR(run_command("COPY A B")), ::testing::ExitedWithCode(7),
              "Out of memory");
  RefusingChild no_access(host::Fault::refused);
  host::install({.processes = &no_access});
  EXPECT_EXIT(OWL_WITH_STDOUT_ON_STDERR(run_command("COPY A B")), ::testing::ExitedWithCode(5),
              "Illegal function call");
  host::install({});
}

}  // namespace
}  // namespace owl
