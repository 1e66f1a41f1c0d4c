// Names the programs cannot use: a start folder the user may not write to, and a career
// file, executable, working copy or backup name that is a folder. Nothing may change.
#include <gtest/gtest.h>

#include <functional>

#include "tests/faults_fixture.h"

namespace owl::faults {
namespace {

struct Case {
  const char* what;
  const char* program;
  const char* input;
  // Runs after fill and before the first snapshot, so its own changes count as part of the state
  // that must survive.
  std::function<void(const fs::path&)> prepare;
  // In these tables 1 goes with a program that reports the failed copy itself, 75 with the fatal
  // access error.
  int status;
  std::vector<std::string> lines;  // each somewhere in the output
};

// A demo folder with a career file, its template and a working copy of an earlier run.
void fill(const fs::path& folder) {
  make_demo(folder);
  const std::string career = career_bytes(150'000);
  write_file(folder / "Career04.sve", career);
  write_file(folder / "NIGHT.fil", "\x11\x22\x33\x44");
  write_file(folder / "NIGHTVYR.EXE", "patched in an earlier run");
  // Set times instead of those of creation: a rewrite with the same bytes would still move them.
  set_mtime(folder / "Career04.sve", 1'200'000'000, 7);
  set_mtime(folder / "NIGHTVYR.EXE", 1'100'000'000, 8);
}

void run_cases(const std::vector<Case>& cases, bool as_ordinary_user) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new scratch folder for each case, so no case sees what an earlier one left.
    TempFolder temp;
    const fs::path folder = temp / "demo";
    fill(folder);
    c.prepare(folder);
    const Snapshot before = snapshot(folder);
    Launch launch = scripted(c.program, folder, c.input);
    // Applies to the launched program only; fill and prepare have already run as the user of the
    // test.
    launch.as_ordinary_user = as_ordinary_user;
    const Ran ran = run(launch);
    EXPECT_EQ(ran.status, c.status) << ran.output;
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(has(ran.output, line)) << line << "\n" << ran.output;
    }
    EXPECT_FALSE(has(ran.output, "successfully")) << ran.output;
    // The refusal text "has not been modified" does not contain this phrase, so the expected
    // owlsave message cannot trip the check.
    EXPECT_FALSE(has(ran.output, "has been modified")) << ran.output;
    EXPECT_EQ(snapshot(folder), before);
  }
}

// The leading blanks are part of the match: "10 file(s) copied" would not pass for it.
const std::string kNoneCopied = "        0 file(s) copied";
const std::string kPatchProblem = " The program encountered a problem while patching ";

// Run as an ordinary user: the superuser may write into any folder.
TEST(ReadOnlyStartFolder, NothingIsCreatedCopiedOrWritten) {
  auto read_only = [](const fs::path& folder) {
    // Replaces the whole mode with read and search for everyone. Names can still be looked up, but
    // none can be added or removed; files already inside keep their own permissions.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
  };
  auto read_only_no_copy = [&](const fs::path& folder) {
    // Must come before read_only, since removing a name needs write permission on its folder.
    fs::remove(folder / "NIGHTVYR.EXE");
    read_only(folder);
  };
  // Both owlpatch rows expect the same result, so an old working copy must neither be patched nor
  // reported as a success.
  run_cases(
      {
          {"owlpatch, with a copy of an earlier run",
           "owlpatch",
           "fVYR.EXE\n\n",
           read_only,
           1,
           {"Access denied", kNoneCopied, kPatchProblem + "VYR.EXE"}},
          {"owlpatch, no copy yet",
           "owlpatch",
           "fVYR.EXE\n\n",
           read_only_no_copy,
           1,
           {"Access denied", kNoneCopied, kPatchProblem + "VYR.EXE"}},
          {"owlsave, a present career file",
           "owlsave",
           "Career04.sve\n\n",
           read_only,
           1,
           {"Access denied", kNoneCopied, " The Career file Career04.sve has not been modified",
            " No backup copy could be made."}},
          // The presence test would create the file: the folder refuses it.
          {"owlsave, a name that is not there",
           "owlsave",
           "Career09.sve\n\n",
           read_only,
           75,
           {"Path/File access error in module OWLSAVE"}},
      },
      true);
}

TEST(FolderAsName, IsRefusedAndNothingChanges) {
  auto folder_named = [](const char* name) {
    // Captures the pointer by value, as the returned lambda outlives this call; the names passed
    // are literals and stay valid.
    return [name](const fs::path& folder) {
      fs::create_directory(folder / name);
      write_file(folder / name / "INSIDE.TXT", "inside");
    };
  };
  auto working_copy_folder = [&](const fs::path& folder) {
    // fill has put a file under this name, and a folder cannot be created until it is gone.
    fs::remove(folder / "NIGHTVYR.EXE");
    folder_named("NIGHTVYR.EXE")(folder);
  };
  // The role of the folder decides the message: as a source it is "File not found", as a copy
  // target "Destination is a directory", as the career file a fatal error. Kareer04.sve is the
  // backup name for Career04.sve, with K as its first letter. The ordinary user is not needed
  // here, because even the superuser cannot open a folder for writing.
  run_cases(
      {
          {"owlsave, the career file",
           "owlsave",
           "SAVES\n\n",
           folder_named("SAVES"),
           75,
           {"Path/File access error in module OWLSAVE"}},
          {"owlsave, the backup name",
           "owlsave",
           "Career04.sve\n\n",
           folder_named("Kareer04.sve"),
           1,
           {"Destination is a directory - Kareer04.sve", kNoneCopied,
            " No backup copy could be made."}},
          {"owlpatch, the executable",
           "owlpatch",
           "fGAME\n\n",
           folder_named("GAME"),
           1,
           {"File not found - GAME", kNoneCopied, kPatchProblem + "GAME"}},
          {"owlpatch, the working copy",
           "owlpatch",
           "fVYR.EXE\n\n",
           working_copy_folder,
           1,
           {"Destination is a directory - NIGHTVYR.EXE", kNoneCopied, kPatchProblem + "VYR.EXE"}},
      },
      false);
}

}  // namespace
}  // namespace owl::faults
