// The command-line conventions of every program, run as real processes in a new folder:
// standard output, standard error and the exit status of each argument case.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "services/program_options.h"
#include "tests/support/launch.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_paths.h"

namespace owl {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program with the arguments in the folder, input from /dev/null.
Outcome run(const std::string& program, const std::vector<std::string>& args,
            const fs::path& folder) {
  testing::Launch launch;
  launch.argv = {testing::bin_path(program)};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.cwd = folder;
  launch.input_file = "/dev/null";
  launch.errors = testing::Errors::apart;
  const testing::Ran ran = testing::run(launch);
  return {ran.status, ran.output, ran.errors};
}

bool has(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// What every --help says, whatever the program.
const std::vector<std::string> kHelpParts = {"Run it ",
                                             "Reads:", "Changes:", "Undo:", "Exit status:"};

struct Case {
  const char* program;
  std::vector<std::string> args;
  int status;
  std::string out_starts;            // standard output begins with this ("" for empty)
  std::vector<std::string> out_has;  // and holds these
  std::string err_starts;            // standard error begins with this ("" for empty)
};

TEST(CommandLine, EachProgramAnswersItsArgumentCases) {
  const std::string version = OWL_VERSION;
  const Case cases[] = {
      {"owlpatch",
       {"--help"},
       0,
       "Usage: owlpatch [--help | --version]\n",
       {"printf 'fVYR.EXE\\n\\n' | owlpatch\n", "NIGHTVYR.EXE", "NITE.FIL"},
       ""},
      {"owlpatch", {"--version"}, 0, "owlpatch " + version + "\n", {}, ""},
      {"owlpatch", {"--bogus"}, 2, "", {}, "Usage: owlpatch [--help | --version]\n"},
      {"owlpatch", {"VYR.EXE"}, 2, "", {}, "Usage: owlpatch"},
      {"owlpatch", {"--help", "--version"}, 2, "", {}, "Usage: owlpatch"},
      {"owlpatch", {"-h"}, 2, "", {}, "Usage: owlpatch"},
      {"owlsave",
       {"--help"},
       0,
       "Usage: owlsave [--help | --version]\n",
       {"printf 'Career04.sve\\n\\n' | owlsave\n", "Kareer04.sve", "NIGHT.fil"},
       ""},
      {"owlsave", {"--version"}, 0, "owlsave " + version + "\n", {}, ""},
      {"owlsave", {"Career04.sve"}, 2, "", {}, "Usage: owlsave [--help | --version]\n"},
      {"owlsave", {"--version", "x"}, 2, "", {}, "Usage: owlsave"},
      {"owlcmd", {"--help"}, 0, "Usage: owlcmd /C", {"ERASE name", "COPY source destination"}, ""},
      {"owlcmd", {"--version"}, 0, "owlcmd " + version + "\n", {}, ""},
      // Any other command line is owlcmd's own, with its own status for one it cannot take.
      {"owlcmd", {"--bogus"}, 1, "", {}, "Usage: owlcmd /C command\r\n"},
      {"owlcmd", {"--help", "x"}, 1, "", {}, "Usage: owlcmd /C command\r\n"},
      {"owlcmd", {"/C", "--help"}, 1, "Bad command or file name", {}, ""},
      {"owldemo",
       {"--help"},
       0,
       "Usage: owldemo owlpatch|owlsave NEW-FOLDER\n",
       {"owldemo owlpatch demo"},
       ""},
      {"owldemo", {"--version"}, 0, "owldemo " + version + "\n", {}, ""},
      {"owldemo", {}, 2, "", {}, "Usage: owldemo owlpatch|owlsave NEW-FOLDER\n"},
      {"owldemo", {"--bogus"}, 2, "", {}, "Usage: owldemo owlpatch|owlsave NEW-FOLDER\n"},
      {"owldemo", {"owlcmd", "new"}, 2, "", {}, "Usage: owldemo"},
  };
  for (const Case& c : cases) {
    std::string trace = c.program;
    for (const std::string& a : c.args) trace += " " + a;
    SCOPED_TRACE(trace);
    const testing::TempFolder folder("owl_cli");
    const Outcome got = run(c.program, c.args, folder.path());
    EXPECT_EQ(got.status, c.status) << got.out << got.err;
    if (c.out_starts.empty()) {
      EXPECT_EQ(got.out, "");
    } else {
      EXPECT_TRUE(got.out.starts_with(c.out_starts)) << got.out;
    }
    if (c.err_starts.empty()) {
      EXPECT_EQ(got.err, "");
    } else {
      EXPECT_TRUE(got.err.starts_with(c.err_starts)) << got.err;
    }
    for (const std::string& piece : c.out_has) EXPECT_TRUE(has(got.out, piece)) << piece;
    if (c.status == 0 && c.args[0] == "--help") {
      for (const std::string& piece : kHelpParts) EXPECT_TRUE(has(got.out, piece)) << piece;
    }
    if (c.status == 2) {
      EXPECT_TRUE(has(got.err, "--help' for more information.\n")) << got.err;
    }
    // Whatever the arguments, nothing is made or changed in the folder it ran in.
    EXPECT_TRUE(fs::is_empty(folder.path()));
  }
}

// One description, rendered for each host: the example in the host's shell, the
// interpreter's name and the stop statuses in its terms.
TEST(CommandLine, HelpIsRenderedForEachHost) {
  constexpr ExitStatus statuses[] = {{"0", "done"}, {"5 to 76", "a fatal report"}};
  ProgramTexts texts{"prog", "Usage: prog\n",          "Does it.\n\nRun it here.\n",
                     true,   "Reads:   a.\n",          statuses,
                     true,   {"Run:", "kNAME\n\n", ""}};
  const host::Conventions posix{"", "terminal", false, true, "stopped by a signal"};
  const host::Conventions windows{".exe", "console window", true, false, "stopped by Ctrl+C"};
  const std::string head =
      "Usage: prog\n\nDoes it.\n\nRun it here. It runs the command interpreter ";
  const std::string statuses_text =
      "Exit status:\n  0        done\n  5 to 76  a fatal report\n  130      stopped by ";
  // A program of the console also says what the line under a fatal report is.
  const std::string player_lines =
      "\nWhere the cause is known, a line under a fatal report says what to do: too many files\n"
      "open, a full disk, a file in use by another program or read-only, a read-only folder,\n"
      "a name that breaks the DOS rules.\n";
  EXPECT_EQ(help_text(texts, posix), head + "owlcmd from its own folder (or COMSPEC).\n\n" +
                                         "Reads:   a.\n\n" + statuses_text + "a signal\n" +
                                         player_lines + "\nRun:\n  printf 'kNAME\\n\\n' | prog\n");
  EXPECT_EQ(help_text(texts, windows),
            head + "owlcmd.exe from its own folder.\n\n" + "Reads:   a.\n\n" + statuses_text +
                "Ctrl+C\n" + player_lines + "\nRun:\n  (echo kNAME& echo.) | prog.exe\n");
  // A program that starts no interpreter and has no console: its own statuses, its arguments.
  texts.starts_interpreter = false;
  texts.console = false;
  texts.example = {"Use:", "", "/C X"};
  const std::string plain = help_text(texts, windows);
  EXPECT_TRUE(plain.starts_with("Usage: prog\n\nDoes it.\n\nRun it here.\n\nReads:")) << plain;
  EXPECT_TRUE(plain.ends_with("a fatal report\n\nUse:\n  prog.exe /C X\n")) << plain;
}

// A help that cannot be written (a full device) ends with a failure, not with status 0.
TEST(CommandLine, HelpIntoAFullDeviceFails) {
  const testing::TempFolder folder("owl_cli");
  testing::Launch launch;
  launch.argv = {testing::bin_path("owlpatch"), "--help"};
  launch.cwd = folder.path();
  launch.output_file = "/dev/full";
  launch.errors = testing::Errors::inherited;
  const int status = testing::run(launch).wait_status;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace owl
