// The console services in stream mode: the fatal report, set_color's range, the plain-text
// output, input_line's echo and "Redo from start", and the ends of redirected input.
#include "services/console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "converter/program_info.h"
#include "patcher/program_info.h"
#include "tests/support/death.h"
#include "tests/support/launch.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_paths.h"

namespace owl {
namespace {

namespace fs = std::filesystem;

// The two programs' descriptions of themselves.
constexpr const ProgramInfo& kPatcher = kOwlpatch;
constexpr const ProgramInfo& kConverter = kOwlsave;

// Standard input from /dev/null, so that the run is in stream mode whatever runs the tests.
void start_in_stream_mode(const ProgramInfo& program) {
  // Descriptor 0 is replaced before start_program, so the program finds its input already
  // redirected when it starts.
  const int null = ::open("/dev/null", O_RDONLY);
  ::dup2(null, 0);
  start_program(program);
}

// This is the line of the fatal_error call in fail, three lines below, which the report gives as
// the second half of its address. Adding or removing a line between the two makes the expected
// address wrong unless the 3 changes too.
constexpr unsigned kFailLine = __LINE__ + 3;
[[noreturn]] void fail(const ProgramInfo& program, int number) {
  start_in_stream_mode(program);
  fatal_error(number);
}

std::string address_pattern() {
  char line[8];
  std::snprintf(line, sizeof line, "%04X", kFailLine);
  return std::string("[0-9A-F]{4}:") + line;
}

TEST(FatalErrorDeathTest, PatcherReportNamesLineAndModule) {
  // EXPECT_EXIT matches only what the child writes to stderr, hence the macro around the call. The
  // exit status is the error number itself.
  EXPECT_EXIT(OWL_WITH_STDOUT_ON_STDERR(fail(kPatcher, 61)), ::testing::ExitedWithCode(61),
              "^\r\nDisk full in line No line number in module OWLPATCH at address " +
                  address_pattern() + "\r\n$");
}

// The module name fills eight characters, so OWLSAVE is followed by two blanks before "at", while
// OWLPATCH has just one.
TEST(FatalErrorDeathTest, ConverterReportHasNoLineAndAPaddedName) {
  EXPECT_EXIT(
      OWL_WITH_STDOUT_ON_STDERR(fail(kConverter, 75)), ::testing::ExitedWithCode(75),
      "^\r\nPath/File access error in module OWLSAVE  at address " + address_pattern() + "\r\n$");
}

TEST(SetColorDeathTest, OutOfRangeEndsWithError5) {
  // Each row puts a single argument one step outside its range, which is 0 to 31 for the
  // foreground and 0 to 15 for the background and the border.
  const struct {
    int fg, bg, border;
  } refused[] = {{32, 0, 0}, {-1, 0, 0}, {0, 16, 0}, {0, -1, 0}, {0, 0, 16}, {0, 0, -1}};
  for (auto c : refused) {
    EXPECT_EXIT(OWL_WITH_STDOUT_ON_STDERR({
                  start_in_stream_mode(kPatcher);
                  set_color(c.fg, c.bg, c.border);
                }),
                ::testing::ExitedWithCode(5), "^\r\nIllegal function call in line No line")
        << c.fg << "," << c.bg << "," << c.border;
  }
  // Both ends of the ranges are accepted: status 3 shows that the run got past the two calls, and
  // the empty match that colours write nothing in stream mode.
  EXPECT_EXIT(OWL_WITH_STDOUT_ON_STDERR({
                start_in_stream_mode(kPatcher);
                set_color(31, 15, 15);
                set_color(0, 0, 0);
                set_run_status(3);
                end_program();
              }),
              ::testing::ExitedWithCode(3), "^$");
}

// Runs console_probe with the given input; what it wrote and its status.
struct ProbeRun {
  std::string output;
  int status = -1;
};

// Input and output are files in a folder made for this run, so the probe has no terminal on either
// side. The output is read back before the folder object goes out of scope.
ProbeRun probe(const std::vector<std::string>& steps, const std::string& input) {
  const owl::testing::TempFolder temp("console_test");
  const fs::path& folder = temp.path();
  owl::testing::write_file(folder / "in", input);
  owl::testing::Launch launch;
  launch.argv = {owl::testing::bin_path("console_probe")};
  launch.argv.insert(launch.argv.end(), steps.begin(), steps.end());
  launch.cwd = folder;
  launch.input_file = folder / "in";
  launch.output_file = folder / "out";
  launch.errors = owl::testing::Errors::inherited;
  ProbeRun run;
  run.status = owl::testing::run(launch).status;
  run.output = owl::testing::read_file(folder / "out");
  return run;
}

std::string repeat(int n, char c) {
  return std::string(static_cast<std::size_t>(n), c);
}

TEST(StreamMode, OutputIsThePlainTextWithEveryLineEndAsCrLf) {
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    std::string input;
    std::string output;
    int status;
  };
  // In the first case 70 + 20 characters exceed a row of 80, so the b's start a new one; 81 c's
  // fill a row and leave one c on the next. In the control byte case the length 15 is given
  // because the NULs would otherwise end the string early, and the literal is split so that the
  // "c" is not read as part of the hex escape before it. The "keys:6" case leaves its last CR
  // unread.
  const Case cases[] = {
      {"fit rule, wrap, colours and clear_screen",
       {"patcher", "text:" + repeat(70, 'a'), "line:" + repeat(20, 'b'), "text:" + repeat(81, 'c'),
        "line:", "clear", "color:4,0,0", "line:\\xB0\\x82 raw", "status:1"},
       "",
       repeat(70, 'a') + "\r\n" + repeat(20, 'b') + "\r\n" + repeat(80, 'c') + "\r\nc\r\n" +
           "\xB0\x82 raw\r\n",
       1},
      {"an 80-character line is one row",
       {"patcher", "line:" + repeat(80, 'a'), "line:next"},
       "",
       repeat(80, 'a') + "\r\nnext\r\n",
       0},
      {"input_line echoes the line and asks again after a comma",
       {"converter", "input: Name", "input:Again"},
       "a,b\r\n  \"x, y\"  \nplain  \n",
       " Name? a,b\r\n\r\nRedo from start\r\n Name?   \"x, y\"  \r\n[x, y]\r\n"
       "Again? plain  \r\n[plain]\r\n",
       0},
      {"an empty line and a last line without its line end",
       {"patcher", "input:A", "input:B"},
       "\nlast",
       "A? \r\n[]\r\nB? last\r\n[last]\r\n",
       0},
      {"input_line drops NUL and the other control bytes silently",
       {"patcher", "input:A", "input:B"},
       std::string("a\0b\x01\x08"
                   "c\x7f\x1b\td\xe9\n\0\0\n",
                   15),
       "A? abcd\xe9\r\n[abcd\xe9]\r\nB? \r\n[]\r\n",
       0},
      {"every byte is one key, LF and CR LF one Enter",
       {"patcher", "keys:6"},
       "a\r\nb\n\x1b\r\r",
       "key 61\r\nkey 0D\r\nkey 62\r\nkey 0D\r\nkey 1B\r\nkey 0D\r\n",
       0},
      {"the end of input at poll_key ends with the run status",
       {"patcher", "line:before", "status:1", "key", "line:never"},
       "",
       "before\r\n",
       1},
      {"the console output path writes the child's text with CR LF",
       {"patcher", "text:ab", "console:one\\rtwo\\nthree\\r\\nfour"},
       "",
       "abone\r\ntwo\r\nthree\r\nfour",
       0},
  };
  // Every case is a process of its own, so no column, colour or status carries over to the next.
  for (const Case& c : cases) {
    const ProbeRun run = probe(c.steps, c.input);
    EXPECT_EQ(run.output, c.output) << c.what;
    EXPECT_EQ(run.status, c.status) << c.what;
  }
}

// Running out of input is an error here, unlike at a key wait, where the run just ends with its
// own status. The report first ends the prompt's row, and the address after "at" is left open.
TEST(StreamMode, EndOfInputAtInputLineIsError62) {
  const ProbeRun run = probe({"converter", "input:Name"}, "");
  EXPECT_EQ(run.status, 62);
  EXPECT_TRUE(run.output.starts_with("Name? \r\nInput past end of file in module OWLSAVE  at "))
      << run.output;
  EXPECT_TRUE(run.output.ends_with("\r\n")) << run.output;
}

}  // namespace
}  // namespace owl
