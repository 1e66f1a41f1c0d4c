// owlpatch with its standard input and output redirected: scripted runs, the checks that
// keep the user's files safe, the length limit of the copy command.
#include <gtest/gtest.h>

#include "tests/owlpatch_fixture.h"

namespace owl::patcher_test {
namespace {

using namespace std::chrono_literals;

// Feeds whole sessions to owlpatch in one go, a mode key followed by the typed name and line ends,
// and judges the exit status, the captured text and the files left in a fresh demo folder. The
// expected text is built from the shared screen rows, each closed with CR LF. Status 0 stands for
// quitting or success, 1 for a failed patch and 5 for a copy command that is too long. Tables of
// cases carry a prepare function that alters the demo folder before the run, so no case sees
// another's files.
std::string title_text() {
  std::string text;
  for (const std::string& row : title_rows()) text += row + "\r\n";
  return text;
}

TEST(OwlpatchStream, QuitPrintsTheTitleWithCrLfAndEndsWithZero) {
  TempFolder temp;
  const fs::path folder = demo_folder(temp);
  // A lower-case key, an input that ends at once, and two keys the menu passes over before Q must
  // all give the same output, so ignored keys leave no trace in the text.
  for (const char* input : {"q", "", "x7Q"}) {
    SCOPED_TRACE(input);
    const StreamRun run = run_stream(folder, input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, title_text());
  }
  EXPECT_EQ(listing(folder), (std::vector<std::string>{"NITE.FIL", "VYR.EXE"}));
}

TEST(OwlpatchStream, ScriptedRunMakesTheSameFilesAsTheTerminalRun) {
  TempFolder temp;
  const fs::path piped = demo_folder(temp, "piped");
  const fs::path typed = demo_folder(temp, "typed");

  // The mode key takes no Enter: "f" picks full night, "VYR.EXE\n" answers the name prompt, and
  // the last line end is the key that the result screen waits for.
  const StreamRun run = run_stream(piped, "fVYR.EXE\n\n");
  EXPECT_EQ(run.status, 0);
  const std::string pieces[] = {
      title_text(),
      " Just press Enter to quit the utility.                     Name ? VYR.EXE\r\n",
      " Patching, please wait ...\r\n",
      " VYR.EXE has been successfully patched for full night missions as NIGHTVYR.EXE\r\n",
      " The unmodified executable is still available as VYR.EXE\r\n",
      " Hit a <key> to quit the utility.\r\n"};
  // Each search starts where the previous piece ended, so the pieces must come in this order,
  // though other text may stand between them. After the last piece this is also the position where
  // the output has to end.
  std::size_t at = 0;
  for (const std::string& piece : pieces) {
    const std::size_t found = run.output.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece;
    at = found + piece.size();
  }
  EXPECT_EQ(run.output.size(), at) << "something after the key line";

  PtyScreen screen(terminal(typed));
  ASSERT_TRUE(run_to_result(screen, 'f', "VYR.EXE"));
  screen.type("\r");
  // Waiting for the exit comes before the folders are compared, because the program may still hold
  // unwritten records until it closes the working copy.
  ASSERT_EQ(screen.wait_exit(), 0);

  EXPECT_EQ(listing(piped), listing(typed));
  for (const std::string& name : listing(typed)) {
    // Compared inside EXPECT_TRUE so that a mismatch prints only the file's name and not the
    // contents of two executables.
    EXPECT_TRUE(read_file(piped / name) == read_file(typed / name)) << name;
  }
}

// Runs that must not patch: what the report says and which files are left.
TEST(OwlpatchStream, TheUsersFilesAreKeptSafe) {
  const std::string own = " The name typed is the patched executable's own name.\r\n";
  const std::string no_data = " The patch data file NITE.FIL is missing or incomplete.\r\n";
  // Stops before " in the folder." so that the same text serves two checks: alone it shows that
  // the patch failed, and with the rest of the line and a reason added it shows that the reason
  // stands directly below.
  const std::string failure = " The executable is maybe already patched or not present";
  struct Case {
    const char* what;
    std::string input;
    std::function<void(const fs::path&)> prepare;
    std::string reason;          // the extra line, or empty
    bool copy_runs;              // the copy command was run
    bool working_copy_survives;  // the earlier NIGHTVYR.EXE (or W's DAWNVYR.EXE) is unchanged
    bool nite_fil_exists;
  };
  auto earlier = [](const char* name) {
    // The name is captured by value because the returned function runs later, in the case loop,
    // when the outer call's parameter is gone.
    return [name](const fs::path& f) { write_file(f / name, "patched in an earlier run"); };
  };
  auto no_nite = [](const fs::path& f) { fs::remove(f / "NITE.FIL"); };
  const Case cases[] = {
      {"own name", "fNIGHTVYR.EXE\n\n", earlier("NIGHTVYR.EXE"), own, false, true, true},
      {"own name, lower case", "fnightvyr.exe\n\n", earlier("NIGHTVYR.EXE"), own, false, true,
       true},
      {"own name with drive", "FC:NIGHTVYR.EXE\n\n", earlier("NIGHTVYR.EXE"), own, false, true,
       true},
      {"own name from the root", "f\\NightVyr.Exe\n\n", earlier("NIGHTVYR.EXE"), own, false, true,
       true},
      {"own name through a folder", "fc:/sub/../NIGHTVYR.EXE\n\n",
       [&](const fs::path& f) {
         earlier("NIGHTVYR.EXE")(f);
         fs::create_directory(f / "SUB");
       },
       own, false, true, true},
      {"own name of night/dawn", "Wdawnvyr.exe\n\n", earlier("DAWNVYR.EXE"), own, false, true,
       true},
      {"own name before any copy exists", "fnightvyr.exe\n\n", [](const fs::path&) {}, own, false,
       false, true},
      {"typed file missing, older copy kept", "fNOSUCH.EXE\n\n", earlier("NIGHTVYR.EXE"), "", true,
       true, true},
      {"typed file and NITE.FIL missing", "fNOSUCH.EXE\n\n", no_nite, no_data, true, false, false},
      {"copy refused by a read-only older copy", "fVYR.EXE\n\n",
       [&](const fs::path& f) {
         earlier("NIGHTVYR.EXE")(f);
         fs::permissions(f / "NIGHTVYR.EXE", fs::perms::owner_read | fs::perms::group_read);
       },
       "", true, true, true},
      {"NITE.FIL missing", "fVYR.EXE\n\n", no_nite, no_data, true, false, false},
      {"NITE.FIL is a folder", "fVYR.EXE\n\n",
       [&](const fs::path& f) {
         // The file has to go first, since a folder cannot be created under a name that a file
         // still holds.
         no_nite(f);
         fs::create_directory(f / "NITE.FIL");
       },
       no_data, true, false, true},
      {"NITE.FIL of 99 bytes", "fVYR.EXE\n\n",
       [](const fs::path& f) { fs::resize_file(f / "NITE.FIL", 99); }, no_data, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    const fs::path folder = demo_folder(temp);
    c.prepare(folder);
    // Both working copies are read after prepare and before the run, so the later comparison
    // covers the full night and the night/dawn cases alike.
    const std::string nightvyr = read_file(folder / "NIGHTVYR.EXE");
    const std::string dawnvyr = read_file(folder / "DAWNVYR.EXE");
    // The size is asked only of a regular file: file_size throws for a missing one, and its result
    // for a folder depends on the implementation.
    const auto nite_size = fs::is_regular_file(folder / "NITE.FIL")
                               ? fs::file_size(folder / "NITE.FIL")
                               : std::uintmax_t{0};

    const StreamRun run = run_stream(folder, c.input);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(failure), std::string::npos);
    EXPECT_EQ(run.output.find("successfully"), std::string::npos);
    if (!c.reason.empty()) {
      EXPECT_NE(run.output.find(failure + " in the folder.\r\n" + c.reason), std::string::npos);
    } else {
      EXPECT_EQ(run.output.find(own), std::string::npos);
      EXPECT_EQ(run.output.find(no_data), std::string::npos);
    }
    // Compares two truth values, so the message must be there when the copy command ran and absent
    // when the name was rejected before it.
    EXPECT_EQ(run.output.find("Patching, please wait") != std::string::npos, c.copy_runs);
    if (c.working_copy_survives) {
      EXPECT_TRUE(fs::exists(folder / "NIGHTVYR.EXE") || fs::exists(folder / "DAWNVYR.EXE"));
      EXPECT_EQ(read_file(folder / "NIGHTVYR.EXE"), nightvyr);
      EXPECT_EQ(read_file(folder / "DAWNVYR.EXE"), dawnvyr);
    } else {
      // Looking for NIGHTVYR.EXE alone is enough, because each case that expects no surviving copy
      // types the full night key.
      EXPECT_FALSE(fs::exists(folder / "NIGHTVYR.EXE")) << "the copy of this run was not erased";
    }
    EXPECT_EQ(fs::exists(folder / "NITE.FIL"), c.nite_fil_exists) << "NITE.FIL was created";
    if (fs::is_regular_file(folder / "NITE.FIL")) {
      EXPECT_EQ(fs::file_size(folder / "NITE.FIL"), nite_size);
    }
  }
}

// The lines from the failure line to the end of the run: the screen's usual failure lines,
// at most one for the own name, the patch data or a refused working copy, and at most one that
// says why; none where no copy ran, the copy failed, NITE.FIL or a refusal said it.
TEST(OwlpatchStream, AFailedPatchSaysWhyUnderTheOtherLines) {
  const std::string own = " The name typed is the patched executable's own name.";
  const std::string no_data = " The patch data file NITE.FIL is missing or incomplete.";
  const std::string read_only = " NIGHTVYR.EXE is read-only.";
  const std::string dos_names =
      " Names are DOS names: at most 8 characters, a dot and 3 more, no blanks.";
  const auto make_read_only = [](const fs::path& file) {
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
  };
  const std::string folder_marker = "<folder>";  // the folder searched, in each case's folder
  struct Case {
    std::string what;
    char key;
    std::string typed;
    std::function<void(const fs::path&)> prepare;
    std::vector<std::string> lines;  // under the usual failure lines
  };
  std::vector<Case> cases;
  for (const WhyCase& c : why_cases()) {
    cases.push_back({c.what, 'f', c.typed, c.prepare, {c.why.empty() ? folder_marker : c.why}});
  }
  const auto earlier = [](const fs::path& f) {
    write_file(f / "NIGHTVYR.EXE", "patched in an earlier run");
  };
  const auto no_nite = [](const fs::path& f) { fs::remove(f / "NITE.FIL"); };
  const std::vector<Case> no_line_or_more = {
      {"a folder on the way is missing",
       'w',
       "NOSUB\\VYR.EXE",
       [](const fs::path&) {},
       {folder_marker}},
      {"the typed file and NITE.FIL are missing",
       'f',
       "NONE.EXE",
       no_nite,
       {no_data, folder_marker}},
      {"own name: no copy ran", 'f', "NIGHTVYR.EXE", earlier, {own}},
      {"own name before any copy exists", 'f', "nightvyr.exe", [](const fs::path&) {}, {own}},
      {"the copy refused by a read-only older copy",
       'f',
       "VYR.EXE",
       [&](const fs::path& f) {
         earlier(f);
         make_read_only(f / "NIGHTVYR.EXE");
       },
       {read_only}},
      {"a read-only older copy of the same bytes",
       'f',
       "VYR.EXE",
       [&](const fs::path& f) {
         fs::copy_file(f / "VYR.EXE", f / "NIGHTVYR.EXE");
         make_read_only(f / "NIGHTVYR.EXE");
       },
       {read_only}},
      {"the working copy leads to NITE.FIL",
       'f',
       "VYR.EXE",
       [](const fs::path& f) { fs::create_symlink("NITE.FIL", f / "NIGHTVYR.EXE"); },
       {" NIGHTVYR.EXE leads to NITE.FIL."}},
      {"a typed folder is no file to copy",
       'f',
       "SUB",
       [](const fs::path& f) { fs::create_directory(f / "SUB"); },
       {}},
      {"a name the interpreter refuses", 'f', "VYR?.EXE", [](const fs::path&) {}, {dos_names}},
      {"a name of 9 characters", 'f', "VYRGAME12.EXE", [](const fs::path&) {}, {dos_names}},
      {"NITE.FIL missing: no scan", 'f', "VYR.EXE", no_nite, {no_data}},
  };
  cases.insert(cases.end(), no_line_or_more.begin(), no_line_or_more.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    const fs::path folder = demo_folder(temp);
    c.prepare(folder);
    const StreamRun run = run_stream(folder, std::string(1, c.key) + c.typed + "\n\n");
    EXPECT_EQ(run.status, 1);
    std::string expected = " The program encountered a problem while patching " + c.typed +
                           "\r\n\r\n" + kMaybeLine + "\r\n";
    for (const std::string& line : c.lines) {
      expected += (line == folder_marker ? folder_line(folder) : line) + "\r\n";
    }
    expected += "\r\n\r\n" + std::string(kHitAKey) + "\r\n";
    const std::size_t from = run.output.find(" The program encountered");
    ASSERT_NE(from, std::string::npos) << run.output;
    EXPECT_EQ(run.output.substr(from), expected);
  }
}

// The folder line of a deep start folder is cut at its start; names outside ASCII are shown
// in code page 437, a character it lacks as "?". Both programs name it the same way.
TEST(OwlpatchStream, TheFolderSearchedFitsOneRowInCodePage437) {
  // "vyr-" and 47 letters make 51 characters, 52 with the slash. The line's opening words take 24,
  // the dots 3 and the full stop 1, and 24 + 3 + 52 + 1 fills exactly 80 columns.
  const std::string tail = "vyr-" + std::string(47, 'n');  // with its slash, the last 52
  struct Case {
    const char* what;
    std::vector<std::string> folders;  // beneath the temporary folder, as the host names them
    bool cut;
    std::string shown;  // the path's end as the line shows it
  };
  const Case cases[] = {
      {"deeper than 80 columns", {std::string(60, 'd'), tail}, true, "/" + tail},
      {"a character of code page 437", {"caf\xC3\xA9"}, false, "/caf\x82"},
      {"one that code page 437 lacks", {"\xE2\x82\xACuro"}, false, "/?uro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    fs::path folder = temp.path();
    for (const std::string& name : c.folders) folder /= name;
    // Creates only the folders above the last one, which is left to owldemo as in demo_folder.
    fs::create_directories(folder.parent_path());
    ASSERT_EQ(run_program({testing::bin_path("owldemo"), "owlpatch", folder.string()}, temp.path()),
              0);
    // A cut line shows nothing of the temporary folder, since the path loses its start. An uncut
    // line needs that folder's canonical path in full, so only the cut line has a length known in
    // advance.
    const std::string line =
        c.cut ? kFolderSearched + "..." + c.shown + "."
              : kFolderSearched + fs::canonical(temp.path()).string() + c.shown + ".";
    ASSERT_EQ(line.size(), c.cut ? 80u : line.size());

    const StreamRun patch = run_stream(folder, "fNONE.EXE\n\n");
    EXPECT_EQ(patch.status, 1);
    EXPECT_NE(patch.output.find(kMaybeLine + "\r\n" + line + "\r\n\r\n\r\n" + kHitAKey),
              std::string::npos)
        << patch.output;

    // The input and output files live in a folder of their own, which keeps them out of the folder
    // that owlsave searches.
    const TempFolder io;
    write_file(io / "in", "NONE.sve\n\n");
    run_program({testing::bin_path("owlsave")}, folder, io / "in", io / "out");
    EXPECT_NE(read_file(io / "out").find(" Please, retype the name\r\n" + line + "\r\n"),
              std::string::npos)
        << read_file(io / "out");
  }
}

TEST(OwlpatchStream, NiteFilOfExactly100BytesIsEnough) {
  TempFolder temp;
  const fs::path folder = demo_folder(temp);
  // The night/dawn record starts at position 97 and is four bytes long, so it ends with byte 100,
  // the furthest byte that a mode's records reach.
  fs::resize_file(folder / "NITE.FIL", 100);
  const StreamRun run = run_stream(folder, "kVYR.EXE\n\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("successfully patched for dusk/night"), std::string::npos);
}

// The copy command may be 124 bytes long: "COPY ", the name and " NIGHTVYR.EXE" take 106
// characters of a name for full night, 107 for the other modes.
TEST(OwlpatchStream, LongestNameRunsTheCopyOneMoreEndsTheRunFirst) {
  const std::string folders = [] {
    std::string f;
    // Counting from 10 to 20 keeps each number at two digits, so each part is 9 characters with
    // its backslash and the eleven make 99.
    for (int i = 0; i < 11; ++i) f += "FOLDER" + std::to_string(10 + i) + "\\";
    return f;
  }();
  ASSERT_EQ(folders.size(), 99u);
  struct Case {
    char key;
    std::string name;
    bool runs;
  };
  // "VYR.EXE" makes a name of 106, and 5 + 106 + 13 is 124, which just fits. "VYRX.EXE" makes 107
  // and a command of 125 for full night, but " DAWNVYR.EXE" is one character shorter, so the same
  // name fits again with 5 + 107 + 12.
  const Case cases[] = {{'f', folders + "VYR.EXE", true},
                        {'f', folders + "VYRX.EXE", false},
                        {'w', folders + "VYRX.EXE", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    TempFolder temp;
    const fs::path folder = demo_folder(temp);
    std::string host = c.name;
    std::replace(host.begin(), host.end(), '\\', '/');
    fs::create_directories((folder / host).parent_path());
    // The executable is put in place for the name that is too long as well, so that run can fail
    // only through its length and not through a missing file.
    fs::copy_file(folder / "VYR.EXE", folder / host);
    const StreamRun run = run_stream(folder, std::string(1, c.key) + c.name + "\n\n");
    if (c.runs) {
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_NE(run.output.find("successfully patched"), std::string::npos);
    } else {
      EXPECT_EQ(run.status, 5);
      EXPECT_NE(run.output.find("Illegal function call"), std::string::npos);
      // Without this message and without a working copy, the run must have ended before the copy
      // command started.
      EXPECT_EQ(run.output.find("Patching"), std::string::npos);
      EXPECT_FALSE(fs::exists(folder / "NIGHTVYR.EXE"));
    }
  }
}

}  // namespace
}  // namespace owl::patcher_test
