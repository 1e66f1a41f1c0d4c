// What the README and the manual pages say against what the programs and scripts do: the exit
// statuses, said the same in --help, the README's table and each page; the README's package
// step, the list that scripts/deps.sh installs.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "services/errors.h"
#include "tests/support/launch.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_paths.h"

namespace owl::testing {
namespace {

namespace fs = std::filesystem;

// Root for the README, the manual pages and the scripts, so they are found whatever folder the
// test is started from.
const fs::path kSource = OWL_SOURCE_DIR;

// Blank lines come back as empty strings, which help_statuses needs to see where its section ends.
// A final newline adds no extra line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The working folder is a fresh temporary one and the input is empty, so a program that asks for a
// key cannot wait for one. A status other than 0 is recorded as a failure, yet the output is still
// returned.
std::string output_of(const std::vector<std::string>& argv) {
  const TempFolder folder("owl_doc");
  Launch launch;
  launch.argv = argv;
  launch.cwd = folder.path();
  launch.input_file = "/dev/null";
  launch.errors = Errors::apart;
  const Ran ran = run(launch);
  EXPECT_EQ(ran.status, 0) << ran.errors;
  return ran.output;
}

// The statuses of --help: "  STATUS   meaning" lines under "Exit status:".
std::map<std::string, std::string> help_statuses(const std::string& program) {
  std::map<std::string, std::string> statuses;
  bool inside = false;
  for (const std::string& line : lines_of(output_of({bin_path(program), "--help"}))) {
    if (line == "Exit status:") {
      inside = true;
    } else if (inside && line.empty()) {
      // Only a blank line after the heading ends the section; earlier ones are passed over because
      // `inside` is still false.
      break;
    } else if (inside) {
      // A status lies in columns 2 to 10 and its meaning starts at column 11 or later.
      const std::size_t meaning = line.find_first_not_of(' ', 11);
      // The last non-blank at or before column 10 closes the status: "5 to 76" fills columns 2 to
      // 8, so the length is 8 - 1 = 7 and its inner blanks stay.
      statuses[line.substr(2, line.find_last_not_of(' ', 10) - 1)] = line.substr(meaning);
    }
  }
  return statuses;
}

// The cells of a README table row: "| a | b |" gives {"a", "b"}.
std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> out;
  // Starts past the leading bar; each later bar closes a cell.
  std::size_t start = 1;
  for (std::size_t bar; (bar = row.find('|', start)) != std::string::npos; start = bar + 1) {
    std::string cell = row.substr(start, bar - start);
    const std::size_t first = cell.find_first_not_of(' ');
    // A blank cell is kept as "", otherwise the cells after it would shift to the wrong column.
    out.push_back(first == std::string::npos
                      ? ""
                      : cell.substr(first, cell.find_last_not_of(' ') + 1 - first));
  }
  return out;
}

// The README's table of exit statuses, the program's column.
std::map<std::string, std::string> readme_statuses(const std::string& program) {
  std::map<std::string, std::string> statuses;
  // 0 means the table has not been found, which is free to use because column 0 holds the statuses
  // themselves. A program missing from the heading leaves it 0 and the map empty.
  std::size_t column = 0;
  for (const std::string& line : lines_of(read_file(kSource / "README.md"))) {
    if (line.starts_with("| status |")) {
      const std::vector<std::string> head = cells(line);
      for (std::size_t i = 0; i < head.size(); ++i) {
        if (head[i] == program) column = i;
      }
    } else if (column > 0 && line.starts_with("|---")) {
      // The rule under the heading has no blank after its bar, so without this branch it would end
      // the table.
      continue;
    } else if (column > 0 && line.starts_with("| ")) {
      const std::vector<std::string> row = cells(line);
      // An empty cell means the program never gives that status, as with owlcmd and 130.
      if (column < row.size() && !row[column].empty()) statuses[row[0]] = row[column];
    } else if (column > 0) {
      break;
    }
  }
  return statuses;
}

// The manual page's EXIT STATUS section: ".TP", ".B STATUS", then the meaning.
std::map<std::string, std::string> page_statuses(const std::string& program) {
  std::map<std::string, std::string> statuses;
  const std::vector<std::string> lines = lines_of(read_file(kSource / "man" / (program + ".1")));
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with(".SH")) {
      // Any other section heading turns this off again, so tagged paragraphs elsewhere in the page
      // are not taken for statuses.
      inside = lines[i] == ".SH EXIT STATUS";
    } else if (inside && lines[i] == ".TP" && i + 2 < lines.size() &&
               lines[i + 1].starts_with(".B ")) {
      // The meaning is the single source line after the tag, compared as raw roff, so it must not
      // be wrapped.
      statuses[lines[i + 1].substr(3)] = lines[i + 2];
    }
  }
  return statuses;
}

TEST(Documentation, HelpReadmeAndPagesSayTheSameStatuses) {
  const std::string fatal = "the error number of a fatal report";
  const std::string stopped = "stopped by Ctrl+C; 128+N stopped by signal N";
  const std::string refused = "a command line it cannot take";
  const std::map<std::string, std::map<std::string, std::string>> expected = {
      {"owlpatch",
       {{"0", "patched, or quit without a change"},
        {"1", "the patch failed or was refused (a failed working copy is erased)"},
        {"2", refused},
        {"5 to 76", fatal},
        {"130", stopped}}},
      {"owlsave",
       {{"0", "converted, or quit without a change"},
        {"1", "refused; the career file is as it was"},
        {"2", refused},
        {"5 to 76", fatal},
        {"130", stopped}}},
      {"owlcmd",
       {{"0", "the command did what it says"},
        {"1", "it did not, or the command line could not be taken; no file was touched"}}},
      // A tool beside the programs: no column in the README's table.
      {"owldemo",
       {{"0", "the folder was made"}, {"1", "it could not be made or written"}, {"2", refused}}},
  };
  for (const auto& [program, statuses] : expected) {
    SCOPED_TRACE(program);
    EXPECT_EQ(help_statuses(program), statuses) << "--help";
    if (program != "owldemo") {
      EXPECT_EQ(readme_statuses(program), statuses) << "README.md";
    }
    EXPECT_EQ(page_statuses(program), statuses) << program << ".1";
  }
}

// One version, the project's: --version of each program, the pages as the build makes them,
// and the package names the README shows.
TEST(Documentation, OneVersionEverywhere) {
  const std::string version = OWL_VERSION;
  const fs::path pages = fs::path(OWL_BIN_DIR).parent_path() / "debian" / "man";
  for (const std::string program : {"owlpatch", "owlsave", "owlcmd", "owldemo"}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(output_of({bin_path(program), "--version"}), program + " " + version + "\n");
    const std::string page = read_file(pages / (program + ".1"));
    EXPECT_TRUE(page.starts_with(".TH ")) << "no page " << (pages / (program + ".1"));
    EXPECT_NE(page.substr(0, page.find('\n')).find("\"owl night-missions " + version + "\""),
              std::string::npos)
        << page.substr(0, page.find('\n'));
  }
  std::size_t named = 0;
  const std::string readme = read_file(kSource / "README.md");
  for (std::size_t at = 0; (at = readme.find("owl-night-missions", at)) != std::string::npos;
       ++at) {
    const std::string rest = readme.substr(at + 18, 1 + version.size() + 1);
    // The package's own name, or a file name with a wildcard for its version.
    if ((rest[0] != '_' && rest[0] != '-') || rest[1] < '0' || rest[1] > '9') continue;
    ++named;
    EXPECT_EQ(rest.substr(1, version.size()), version) << readme.substr(at, 40);
  }
  EXPECT_GT(named, 0u) << "the README names no package file";
}

// The text as a reader sees it: the marks of code and of bold type dropped, every run of
// blanks and line ends one blank.
std::string as_read(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\\fB") == 0 || text.compare(i, 3, "\\fR") == 0) {
      i += 2;
    } else if (text[i] == '`') {
    } else if (text[i] == ' ' || text[i] == '\n' || text[i] == '\r') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

// owlsave's undo in one wording wherever it is told; the Windows README gives the Windows
// command alone.
TEST(Documentation, OwlsaveUndoIsOneWording) {
  const std::string undo =
      "delete Career04.sve and rename Kareer04.sve as Career04.sve; to keep the backup, copy it "
      "back instead (";
  const std::string both =
      "cp Kareer04.sve Career04.sve; on Windows copy Kareer04.sve Career04.sve)";
  const std::map<std::string, std::string> told = {
      {"README.md", read_file(kSource / "README.md")},
      {"owlsave.1", read_file(kSource / "man" / "owlsave.1")},
      {"owlsave --help", output_of({bin_path("owlsave"), "--help"})},
  };
  for (const auto& [where, text] : told) {
    EXPECT_NE(as_read(text).find(undo + both), std::string::npos) << where;
  }
  EXPECT_NE(as_read(read_file(kSource / "cmake" / "README-windows.txt"))
                .find(undo + "copy Kareer04.sve Career04.sve)"),
            std::string::npos)
      << "README-windows.txt";
}

// The lines under a fatal report, each as the README quotes it, and --help's sentence on them.
TEST(Documentation, ReadmeQuotesThePlayersLinesAndHelpSaysThem) {
  const std::string readme = as_read(read_file(kSource / "README.md"));
  for (const std::string& line :
       {player_line::for_fault(host::Fault::no_handles, ""),
        player_line::for_fault(host::Fault::no_space, ""),
        player_line::for_fault(host::Fault::sharing, "Career04.sve"),
        player_line::read_only("Career04.sve"), std::string(player_line::read_only_folder),
        std::string(player_line::dos_name)}) {
    EXPECT_NE(readme.find("\"" + line + "\""), std::string::npos) << line;
  }
  for (const std::string program : {"owlpatch", "owlsave"}) {
    EXPECT_NE(as_read(output_of({bin_path(program), "--help"}))
                  .find("Where the cause is known, a line under a fatal report says what to do"),
              std::string::npos)
        << program;
  }
}

// The README's package step installs what scripts/deps.sh installs for packaging.
TEST(Documentation, ReadmePackageStepIsTheDepsList) {
  const std::string install = "apt-get install ";
  std::vector<std::string> readme;
  for (const std::string& line : lines_of(read_file(kSource / "README.md"))) {
    if (line.starts_with(install) && !line.starts_with(install + "./")) {
      std::istringstream words(line.substr(install.size()));
      for (std::string word; words >> word;) readme.push_back(word);
      break;
    }
  }
  const std::vector<std::string> deps = lines_of(
      output_of({"bash", (kSource / "scripts" / "deps.sh").string(), "--list", "package"}));
  EXPECT_FALSE(deps.empty());
  EXPECT_EQ(readme, deps);
}

// The line under the "Scripted ..." title of a program's --help: its example, as typed.
std::string help_example(const std::string& program) {
  const std::vector<std::string> lines = lines_of(output_of({bin_path(program), "--help"}));
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].starts_with("Scripted "))
      return lines[i + 1].substr(lines[i + 1].find_first_not_of(' '));
  }
  return "";
}

// The lines of the README's block of scripted runs.
std::vector<std::string> readme_examples() {
  std::vector<std::string> examples;
  bool title = false;
  bool inside = false;
  for (const std::string& line : lines_of(read_file(kSource / "README.md"))) {
    if (line.starts_with("**Scripted runs**")) {
      title = true;
    } else if (title && line == "```sh") {
      inside = true;
    } else if (inside && line == "```") {
      break;
    } else if (inside) {
      examples.push_back(line);
    }
  }
  return examples;
}

// Each example of --help and the README, run as written by a shell in a new demo folder, the
// programs found on the PATH as an installed one is: it does what it says.
TEST(Documentation, EveryExampleRunsAsWritten) {
  struct Case {
    std::string line;
    std::string program;
  };
  std::vector<Case> cases;
  for (const char* program : {"owlpatch", "owlsave", "owlcmd"}) {
    cases.push_back({help_example(program), program});
  }
  for (const std::string& line : readme_examples()) {
    for (const char* program : {"owlpatch", "owlsave", "owlcmd"}) {
      if (line.find(std::string(program) + " ") != std::string::npos || line.ends_with(program)) {
        cases.push_back({line, program});
      }
    }
  }
  ASSERT_EQ(cases.size(), 6u) << "an example for each program in --help and in the README";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const TempFolder temp("owl_example");
    const fs::path folder = temp / "game";
    Launch demo;
    demo.argv = {bin_path("owldemo"), c.program == "owlsave" ? "owlsave" : "owlpatch",
                 folder.string()};
    ASSERT_EQ(run(demo).status, 0);
    Launch shell;
    shell.argv = {"/bin/sh", "-c", c.line};
    shell.cwd = folder;
    shell.input_file = "/dev/null";
    shell.env["PATH"] = fs::path(bin_path("owlcmd")).parent_path().string() + ":/usr/bin:/bin";
    const Ran ran = run(shell);
    EXPECT_EQ(ran.status, 0) << ran.output;
    if (c.program == "owlpatch") {
      EXPECT_TRUE(fs::exists(folder / "NIGHTVYR.EXE"));
    } else if (c.program == "owlsave") {
      EXPECT_TRUE(fs::exists(folder / "Kareer04.sve"));
    } else {
      EXPECT_TRUE(read_file(folder / "VYR.BAK") == read_file(folder / "VYR.EXE"));
    }
  }
}

}  // namespace
}  // namespace owl::testing
