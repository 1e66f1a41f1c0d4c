// A power cut at any instant of a whole run: every disk state that a crash after each
// file-system call could leave (both processes, the program and the interpreter, recorded with
// strace) is built on the real bytes, and the programs' promises are checked in each. The runs
// without one sync show that the check can fail, and where.
#include <gtest/gtest.h>

#include <iostream>

#include "tests/owlpatch_fixture.h"
#include "tests/support/crash_states.h"
#include "tests/support/launch.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_paths.h"

namespace owl::crash_test {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;
using testing::crash::Moment;
using testing::crash::Promise;
using testing::crash::Recording;
using testing::crash::State;
using testing::crash::Verdict;

#define OWL_NEED_STRACE() \
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace is not installed or cannot trace here"

constexpr const char* kCareer = "Career04.sve";
constexpr const char* kBackup = "Kareer04.sve";
constexpr const char* kConverted = "has been modified for night missions";

// A recorded run: its status, its recording, and whether the replay ends where the disk does.
struct RecordedRun {
  int status = -1;
  std::string output;
  Recording recording;
};

// Runs the program in the folder with the keys, under strace; COMSPEC names the interpreter
// when given. The replayed end must be the folder's real files, byte for byte: otherwise the
// recording missed a change and no state built from it could be trusted.
RecordedRun traced(const std::string& program, const fs::path& folder, const std::string& keys,
                   const std::string& interpreter = "") {
  testing::Launch launch;
  launch.argv = {program};
  launch.cwd = folder;
  launch.input = keys;
  if (!interpreter.empty()) launch.env["COMSPEC"] = interpreter;
  testing::crash::TracedRun traced = testing::crash::traced_run(launch);
  std::map<std::string, std::string> real;
  for (const auto& entry : fs::directory_iterator(folder)) {
    real[entry.path().filename().string()] = read_file(entry.path());
  }
  EXPECT_TRUE(real == traced.recording.end) << "the replay does not end as the disk does";
  return {traced.ran.status, traced.ran.output, std::move(traced.recording)};
}

// Checks every state, printing the run's figures; the verdict.
Verdict check(const std::string& run, const Recording& recording, const Promise& promise) {
  const Verdict verdict = testing::crash::check_every_state(recording, promise);
  std::cout << "[ crash    ] " << run << ": " << verdict.figures() << "\n";
  return verdict;
}

const std::string& before(const Recording& r, const std::string& name) {
  return r.contents[static_cast<std::size_t>(r.names.at(name))];
}

// Every file that was there keeps its bytes, but those named; a new entry is one of the names
// the run makes, or a temporary file of the copy, which no DOS name reaches (a leading dot).
std::string others_kept(const State& state, const Recording& r,
                        const std::vector<std::string>& named) {
  const auto is_named = [&](const std::string& name) {
    return std::find(named.begin(), named.end(), name) != named.end();
  };
  for (const auto& [name, file] : r.names) {
    if (is_named(name)) continue;
    const auto now = state.find(name);
    if (now == state.end()) return name + " is gone";
    if (now->second != r.contents[static_cast<std::size_t>(file)]) return name + " has changed";
  }
  for (const auto& [name, bytes] : state) {
    if (!r.names.contains(name) && !is_named(name) && !name.starts_with(".")) {
      return "a new file " + name;
    }
  }
  return "";
}

// Whether every byte is the one of `from` or of `to` (same length): a change made partly.
bool partly(std::string_view bytes, std::string_view from, std::string_view to) {
  if (bytes.size() != from.size() || from.size() != to.size()) return false;
  if (bytes == from || bytes == to) return true;  // most states: a whole file, found at once
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != from[i] && bytes[i] != to[i]) return false;
  }
  return true;
}

// ---- owlpatch

Promise patch_kept(const Recording& r, const patcher_test::Mode& mode, const std::string& patched,
                   const std::optional<std::string>& older) {
  const std::string working = mode.working_copy;
  const std::string typed = before(r, "VYR.EXE");
  return [&r, working, typed, patched, older](const State& state, const Moment& moment) {
    if (std::string why = others_kept(state, r, {working}); !why.empty()) return why;
    const auto copy = state.find(working);
    if (copy != state.end() && !(older && copy->second == *older) &&
        !partly(copy->second, typed, patched)) {
      return working + " is neither the older copy nor a copy of VYR.EXE, patched or not";
    }
    if (moment.shown.find("has been successfully patched") != std::string_view::npos &&
        (copy == state.end() || copy->second != patched)) {
      return "the success screen was shown but " + working + " is not the patched copy";
    }
    return std::string();
  };
}

// Files beside those a run names, which every state must keep: the other program's data and
// a player's own file.
void add_bystanders(const fs::path& folder) {
  std::size_t size = 5000;
  for (const char* name : {"NIGHT.fil", "NITE.FIL", "VYR.EXE", "PILOT.DAT"}) {
    if (!fs::exists(folder / name)) write_file(folder / name, testing::varied_bytes(size++));
  }
}

// A demo folder; with an older working copy of the mode when asked.
fs::path patch_folder(const TempFolder& temp, const patcher_test::Mode& mode, bool older) {
  const fs::path folder = patcher_test::demo_folder(temp, "game");
  add_bystanders(folder);
  if (older) write_file(folder / mode.working_copy, "an older working copy of another game");
  return folder;
}

TEST(CrashStates, APatchOfEachModeKeepsItsPromisesInEveryState) {
  OWL_NEED_STRACE();
  for (const patcher_test::Mode& mode : patcher_test::kModes) {
    for (const bool older : {false, true}) {
      SCOPED_TRACE(std::string(mode.working_copy) + (older ? " over an older copy" : ""));
      TempFolder temp;
      const fs::path folder = patch_folder(temp, mode, older);
      const std::optional<std::string> older_bytes =
          older ? std::optional(read_file(folder / mode.working_copy)) : std::nullopt;
      const std::string patched = patcher_test::patched(
          read_file(folder / "VYR.EXE"), read_file(folder / "NITE.FIL"), mode.mode_record_at);
      const RecordedRun run =
          traced(testing::bin_path("owlpatch"), folder, std::string(1, mode.key) + "VYR.EXE\n\n");
      ASSERT_EQ(run.status, 0) << run.output;
      ASSERT_EQ(read_file(folder / mode.working_copy), patched);
      const Verdict verdict =
          check(std::string("owlpatch ") + mode.key + (older ? ", older copy" : ", no copy"),
                run.recording, patch_kept(run.recording, mode, patched, older_bytes));
      EXPECT_EQ(verdict.broken_states, 0u) << verdict.first_broken();
      EXPECT_GT(verdict.crash_points, 5u);
    }
  }
}

// ---- owlsave

// The original survives whole, as the career file or as the backup; the backup is whole
// while the career file is anything but the original; the career file is the original or
// converted, never part of its block (one write of it, in one piece of the file); once the
// screen says so, it is converted and the backup whole.
Promise conversion_kept(const Recording& r) {
  const std::string original = before(r, kCareer);
  const std::string converted = r.end.at(kCareer);
  return [&r, original, converted](const State& state, const Moment& moment) {
    if (std::string why = others_kept(state, r, {kCareer, kBackup}); !why.empty()) return why;
    const auto career = state.find(kCareer);
    const auto backup = state.find(kBackup);
    const bool career_original = career != state.end() && career->second == original;
    const bool backup_original = backup != state.end() && backup->second == original;
    if (!career_original && !backup_original) {
      return std::string("the career file is not the original and the backup is not whole");
    }
    if (career == state.end() || (career->second != original && career->second != converted)) {
      return std::string("the career file is neither the original nor converted");
    }
    if (moment.shown.find(kConverted) != std::string_view::npos &&
        (career->second != converted || !backup_original)) {
      return std::string("the screen says converted, but the files are not both as they should");
    }
    return std::string();
  };
}

// Every file keeps its bytes; nothing is made but what may stay empty under `empty_name`.
Promise nothing_changed(const Recording& r, const std::string& empty_name = "") {
  return [&r, empty_name](const State& state, const Moment&) {
    std::vector<std::string> named;
    if (!empty_name.empty()) named.push_back(empty_name);
    if (std::string why = others_kept(state, r, named); !why.empty()) return why;
    const auto made = state.find(empty_name);
    if (!empty_name.empty() && made != state.end() && !r.names.contains(empty_name) &&
        !made->second.empty()) {
      return empty_name + " is not empty";
    }
    return std::string();
  };
}

fs::path save_folder(const TempFolder& temp) {
  const fs::path folder = temp / "game";
  testing::Launch launch;
  launch.argv = {testing::bin_path("owldemo"), "owlsave", folder.string()};
  launch.cwd = temp.path();
  EXPECT_EQ(testing::run(launch).status, 0);
  add_bystanders(folder);
  return folder;
}

constexpr const char* kConvertKeys = "Career04.sve\n\n";

TEST(CrashStates, AConversionKeepsAWholeOriginalInEveryState) {
  OWL_NEED_STRACE();
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "over an older backup" : "a first backup");
    TempFolder temp;
    const fs::path folder = save_folder(temp);
    if (older) write_file(folder / kBackup, "an older backup");
    const RecordedRun run = traced(testing::bin_path("owlsave"), folder, kConvertKeys);
    ASSERT_EQ(run.status, 0) << run.output;
    const Verdict verdict = check(older ? "owlsave, the backup refreshed" : "owlsave, first backup",
                                  run.recording, conversion_kept(run.recording));
    EXPECT_EQ(verdict.broken_states, 0u) << verdict.first_broken();
  }
}

TEST(CrashStates, ARefusedSecondConversionAndANotFoundPassChangeNothingInAnyState) {
  OWL_NEED_STRACE();
  {
    TempFolder temp;
    const fs::path folder = save_folder(temp);
    testing::Launch first;
    first.argv = {testing::bin_path("owlsave")};
    first.cwd = folder;
    first.input = kConvertKeys;
    ASSERT_EQ(testing::run(first).status, 0);
    const RecordedRun run = traced(testing::bin_path("owlsave"), folder, kConvertKeys);
    ASSERT_EQ(run.status, 1) << run.output;
    const Verdict verdict =
        check("owlsave, second conversion refused", run.recording, nothing_changed(run.recording));
    EXPECT_EQ(verdict.broken_states, 0u) << verdict.first_broken();
  }
  {
    TempFolder temp;
    const fs::path folder = save_folder(temp);
    // The name, a key at the not-found screen (the clean-up erase), then Enter to quit.
    const RecordedRun run = traced(testing::bin_path("owlsave"), folder, "Nosuch.sve\n\n\n");
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_FALSE(run.recording.end.contains("Nosuch.sve"));
    const Verdict verdict = check("owlsave, not found and erased", run.recording,
                                  nothing_changed(run.recording, "Nosuch.sve"));
    EXPECT_EQ(verdict.broken_states, 0u) << verdict.first_broken();
    EXPECT_GT(verdict.crash_points, 2u) << "the presence test's file and its erase";
  }
}

// ---- Each left-out sync is caught, after the call where its broken state first arises.

// A copy without the temporary file's sync breaks right at its rename; one without the
// folder's sync may still lack the copy's name when the screen reports the patch.
TEST(CrashStates, ACopyWithoutOneOfItsSyncsIsCaught) {
  OWL_NEED_STRACE();
  struct Case {
    const char* what;
    const char* interpreter;
    const char* first_broken_after;  // in the call or the screen write of the first broken state
    bool names_working_copy;         // the broken state's files name the working copy
  };
  const Case cases[] = {
      {"owlpatch F, copy without the temporary file's sync", "owlcmd_without_temp_file_sync",
       "rename", true},
      {"owlpatch F, copy without the folder's sync", "owlcmd_without_folder_sync",
       "has been successfully patched", false},
  };
  const patcher_test::Mode& mode = patcher_test::kModes[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    const fs::path folder = patch_folder(temp, mode, false);
    const std::string patched = patcher_test::patched(
        read_file(folder / "VYR.EXE"), read_file(folder / "NITE.FIL"), mode.mode_record_at);
    const RecordedRun run = traced(testing::bin_path("owlpatch"), folder, "fVYR.EXE\n\n",
                                   testing::bin_path(c.interpreter));
    ASSERT_EQ(run.status, 0) << run.output;
    const Verdict verdict =
        check(c.what, run.recording, patch_kept(run.recording, mode, patched, {}));
    ASSERT_GT(verdict.broken_states, 0u);
    std::cout << verdict.first_broken();
    EXPECT_NE(verdict.broken.front().call_text.find(c.first_broken_after), std::string::npos)
        << verdict.first_broken();
    if (c.names_working_copy) {
      EXPECT_NE(verdict.broken.front().files.find(mode.working_copy), std::string::npos);
    }
  }
}

// Conversions behind interpreters that sync less than owlcmd: a plain copy (in place, nothing
// synced: a first backup's name and bytes, or an older backup's bytes rewritten under its
// name), and owlcmd without its folder's sync (the backup's name). Only owlsave's own sync of
// the backup, its bytes and its name, makes it durable before the career file is written.
struct LessSyncedCopy {
  const char* run;
  const char* interpreter;
  bool older_backup;
};
constexpr LessSyncedCopy kLessSyncedCopies[] = {
    {"plain copy, first backup", "plain_copy_interpreter", false},
    {"plain copy over an older backup", "plain_copy_interpreter", true},
    {"copy without the folder's sync, first backup", "owlcmd_without_folder_sync", false},
};

RecordedRun converted_behind(const LessSyncedCopy& copy, const std::string& program,
                             const TempFolder& temp) {
  const fs::path folder = save_folder(temp);
  if (copy.older_backup) write_file(folder / kBackup, "an older backup");
  return traced(testing::bin_path(program), folder, kConvertKeys,
                testing::bin_path(copy.interpreter));
}

TEST(CrashStates, AConversionBehindAnInterpreterThatSyncsLessKeepsAWholeOriginalInEveryState) {
  OWL_NEED_STRACE();
  for (const LessSyncedCopy& copy : kLessSyncedCopies) {
    SCOPED_TRACE(copy.run);
    TempFolder temp;
    const RecordedRun run = converted_behind(copy, "owlsave", temp);
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_NE(run.output.find(kConverted), std::string::npos) << run.output;
    const Verdict verdict =
        check(std::string("owlsave, ") + copy.run, run.recording, conversion_kept(run.recording));
    EXPECT_EQ(verdict.broken_states, 0u) << verdict.first_broken();
  }
}

TEST(CrashStates, AConversionWhoseBackupIsNotSyncedIsCaughtBehindAnInterpreterThatSyncsLess) {
  OWL_NEED_STRACE();
  for (const LessSyncedCopy& copy : kLessSyncedCopies) {
    SCOPED_TRACE(copy.run);
    TempFolder temp;
    const RecordedRun run = converted_behind(copy, "owlsave_without_backup_sync", temp);
    ASSERT_EQ(run.status, 0) << run.output;
    const Verdict verdict = check(std::string("owlsave without the backup's sync, ") + copy.run,
                                  run.recording, conversion_kept(run.recording));
    ASSERT_GT(verdict.broken_states, 0u);
    std::cout << verdict.first_broken();
    // The first broken state: the career file's first write, with no whole backup beside it.
    const testing::crash::Broken& first = verdict.broken.front();
    EXPECT_NE(first.call_text.find("pwrite64"), std::string::npos) << verdict.first_broken();
    EXPECT_NE(first.call_text.find(kCareer), std::string::npos) << verdict.first_broken();
  }
}

}  // namespace
}  // namespace owl::crash_test
