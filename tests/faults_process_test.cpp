// Faults from other processes: owlpatch killed in the middle of its scan, a working copy or
// career file that is a running program, a file that vanishes between the copy and the
// open. Every file is compared afterwards, byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/faults_fixture.h"
#include "tests/owlpatch_fixture.h"

namespace owl::faults {
namespace {

using namespace std::chrono_literals;

TEST(Killed, OwlpatchInTheMiddleOfItsScanLeavesEveryOtherFileAsItWas) {
  TempFolder temp;
  const fs::path folder = temp.path();
  patcher_test::write_every_position_matches(folder);
  set_mtime(folder / "VYR.EXE", 1'000'000'000, 1);
  // Working copies and a backup from earlier runs.
  write_file(folder / "DAWNVYR.EXE", "night/dawn copy of an earlier run");
  write_file(folder / "DUSKVYR.EXE", "dusk/night copy of an earlier run");
  write_file(folder / "Kareer04.sve", "backup of an earlier run");
  set_mtime(folder / "DAWNVYR.EXE", 1'100'000'000, 2);
  const Snapshot before = snapshot(folder);

  Launch launch = scripted("owlpatch", folder, "fVYR.EXE\n");
  launch.keep_input_open = true;  // the final key would never come
  const Started started = start(launch);
  // The copy appears whole (it is renamed into place): from then on the run checks and scans
  // it. A kill may leave it less patched than the scan had counted; every other file stays.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!fs::exists(folder / "NIGHTVYR.EXE") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ::kill(started.pid, SIGKILL);
  const Ran ran = finish(started);
  EXPECT_EQ(ran.status, 128 + SIGKILL);

  Snapshot after = snapshot(folder);
  ASSERT_EQ(after.count("NIGHTVYR.EXE"), 1u);
  after.erase("NIGHTVYR.EXE");
  EXPECT_EQ(after, before) << "a file other than the working copy changed, or one was left";
  patcher_test::expect_patched_up_to_some_point(read_file(folder / "NIGHTVYR.EXE"));
}

// A copy of a small host program, started under the name; it runs until killed.
class Running {
 public:
  explicit Running(const fs::path& path) : path_(path) {
    fs::copy_file("/bin/sleep", path);
    original_ = read_file(path);
    Launch launch;
    launch.argv = {path.string(), "60"};
    started_ = start(launch);
    pid_ = started_.pid;
    // Busy once the program has been loaded: the host refuses to open it for writing.
    for (int i = 0; i < 1000 && !busy_; ++i) {
      const int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (probe < 0 && errno == ETXTBSY) busy_ = true;
      if (probe >= 0) ::close(probe);
      if (!busy_) std::this_thread::sleep_for(1ms);
    }
  }
  ~Running() {
    ::kill(pid_, SIGKILL);
    finish(started_);
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  bool busy() const { return busy_; }
  const std::string& original() const { return original_; }
  // Still running, from the very bytes it was started with.
  void expect_unharmed() const {
    EXPECT_EQ(::waitpid(pid_, nullptr, WNOHANG), 0) << "the running program ended";
    EXPECT_TRUE(read_file("/proc/" + std::to_string(pid_) + "/exe") == original_)
        << "the running program's file changed";
  }

 private:
  fs::path path_;
  std::string original_;
  Started started_;
  pid_t pid_ = -1;
  bool busy_ = false;
};

#define OWL_NEED_BUSY(running) \
  if (!(running).busy()) GTEST_SKIP() << "this host does not refuse writing to a running program"

// COPY puts the new file in place by a rename: the running program keeps its own file, and
// the run patches the fresh copy.
TEST(Busy, WorkingCopyNameOfARunningProgramIsReplacedNotWritten) {
  TempFolder temp;
  const fs::path folder = temp / "demo";
  make_demo(folder);
  const Running running(folder / "NIGHTVYR.EXE");
  OWL_NEED_BUSY(running);
  const std::string exe = read_file(folder / "VYR.EXE");
  const Ran ran = run(scripted("owlpatch", folder, "fVYR.EXE\n\n"));
  EXPECT_EQ(ran.status, 0) << ran.output;
  EXPECT_TRUE(has(ran.output, " VYR.EXE has been successfully patched for full night"))
      << ran.output;
  EXPECT_TRUE(read_file(folder / "VYR.EXE") == exe);
  EXPECT_TRUE(read_file(folder / "NIGHTVYR.EXE") ==
              patcher_test::patched(exe, read_file(folder / "NITE.FIL"), 33));
  running.expect_unharmed();
  EXPECT_EQ(patcher_test::listing(folder),
            (std::vector<std::string>{"NIGHTVYR.EXE", "NITE.FIL", "VYR.EXE"}));
}

// The copy fails, and the running program under the working copy's name holds the typed
// file's bytes: it is opened for reading only and the first write ends the run with 75.
TEST(Busy, RunningWorkingCopyIsGrantedReadingOnlyAndTheFirstWriteEndsWith75) {
  TempFolder temp;
  const fs::path folder = temp.path();
  const Running running(folder / "NIGHTVYR.EXE");
  OWL_NEED_BUSY(running);
  write_file(folder / "VYR.EXE", running.original());
  std::string data(128, 'r');
  data.replace(0, 4, running.original().substr(0, 4));  // found at position 1
  write_file(folder / "NITE.FIL", data);
  const Snapshot before = snapshot(folder);

  Launch launch = scripted("owlpatch", folder, "fVYR.EXE\n\n");
  launch.file_size_limit = 4096;  // the copy cannot be made
  const Ran ran = run(launch);
  EXPECT_EQ(ran.status, 75) << ran.output;
  EXPECT_TRUE(has(ran.output, "Insufficient disk space")) << ran.output;
  EXPECT_TRUE(has(ran.output, "Path/File access error in line No line number in module OWLPATCH"))
      << ran.output;
  EXPECT_EQ(snapshot(folder), before);
  running.expect_unharmed();
}

TEST(Busy, RunningCareerFileIsBackedUpAndNotWritten) {
  TempFolder temp;
  const fs::path folder = temp.path();
  const Running running(folder / "Career04.sve");
  OWL_NEED_BUSY(running);
  write_file(folder / "NIGHT.fil", "\x11\x22\x33\x44");
  const Snapshot before = snapshot(folder);

  const Ran ran = run(scripted("owlsave", folder, "Career04.sve\n\n"));
  EXPECT_EQ(ran.status, 75) << ran.output;
  EXPECT_TRUE(has(ran.output, "Path/File access error in module OWLSAVE")) << ran.output;
  EXPECT_TRUE(read_file(folder / "Kareer04.sve") == running.original()) << "backup";
  Snapshot after = snapshot(folder);
  after.erase("Kareer04.sve");
  EXPECT_EQ(after, before);
  running.expect_unharmed();
}

// The interpreter copies and then a file is gone before the program opens it.
TEST(Vanished, AFileTakenAwayRightAfterTheCopy) {
  struct Case {
    const char* what;
    const char* program;
    const char* input;
    const char* removed;  // host name taken away after the COPY
    int status;
    std::vector<std::string> lines;           // in the output
    std::vector<std::string> gone;            // names that are not there afterwards
    std::map<std::string, std::string> kept;  // name -> bytes it holds afterwards
  };
  const std::string career = career_bytes(150'000);
  const Case cases[] = {
      {"owlpatch, the working copy",
       "owlpatch",
       "fVYR.EXE\n\n",
       "NIGHTVYR.EXE",
       1,
       {" The program encountered a problem while patching VYR.EXE"},
       {"NIGHTVYR.EXE"},
       {}},
      {"owlpatch, the patch data",
       "owlpatch",
       "fVYR.EXE\n\n",
       "NITE.FIL",
       1,
       {" The patch data file NITE.FIL is missing or incomplete."},
       {"NITE.FIL", "NIGHTVYR.EXE"},  // not created again; this run's copy erased
       {}},
      {"owlsave, the career file",
       "owlsave",
       "Career04.sve\n\n",
       "Career04.sve",
       1,
       {" The Career file Career04.sve has not been modified", " No backup copy could be made."},
       {"Career04.sve"},
       {{"Kareer04.sve", career}}},
      {"owlsave, the backup",
       "owlsave",
       "Career04.sve\n\n",
       "Kareer04.sve",
       1,
       {" The Career file Career04.sve has not been modified", " No backup copy could be made."},
       {"Kareer04.sve"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    const fs::path folder = temp / "demo";
    make_demo(folder);
    write_file(folder / "Career04.sve", career);
    write_file(folder / "NIGHT.fil", "\x11\x22\x33\x44");
    set_mtime(folder / "Career04.sve", 1'200'000'000, 5);
    Snapshot expected = snapshot(folder);
    for (const std::string& name : c.gone) expected.erase(name);

    Launch launch = scripted(c.program, folder, c.input);
    launch.env = {{"COMSPEC", testing::bin_path("fault_interpreter")},
                  {"FAULT_AFTER", "COPY"},
                  {"FAULT_REMOVE", c.removed}};
    const Ran ran = run(launch);
    EXPECT_EQ(ran.status, c.status) << ran.output;
    EXPECT_TRUE(has(ran.output, "        1 file(s) copied\r\n")) << ran.output;
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(has(ran.output, line + "\r\n")) << line << "\n" << ran.output;
    }
    Snapshot after = snapshot(folder);
    for (const auto& [name, bytes] : c.kept) {
      EXPECT_TRUE(read_file(folder / name) == bytes) << name;
      after.erase(name);
    }
    EXPECT_EQ(after, expected);
  }
}

// NIGHT.fil taken away after the template check and the copy: whatever the run does then,
// the backup is whole and no byte of the career file outside its night block changes.
TEST(Vanished, NightTemplateTakenAwayAfterTheCopy) {
  TempFolder temp;
  const fs::path folder = temp.path();
  const std::string career = career_bytes(150'000);
  write_file(folder / "Career04.sve", career);
  write_file(folder / "NIGHT.fil", "\x11\x22\x33\x44");
  set_mtime(folder / "Career04.sve", 1'200'000'000, 6);

  Launch launch = scripted("owlsave", folder, "Career04.sve\n\n");
  launch.env = {{"COMSPEC", testing::bin_path("fault_interpreter")},
                {"FAULT_AFTER", "COPY"},
                {"FAULT_REMOVE", "NIGHT.fil"}};
  const Ran ran = run(launch);
  EXPECT_TRUE(has(ran.output, "        1 file(s) copied\r\n")) << ran.output;
  EXPECT_TRUE(read_file(folder / "Kareer04.sve") == career) << "backup";
  // The template was read before the copy; gone after it, it changed while it was checked: the
  // career file is not touched and no empty NIGHT.fil is created.
  EXPECT_EQ(ran.status, 1);
  EXPECT_TRUE(has(ran.output, " NIGHT.fil changed while it was being checked.")) << ran.output;
  EXPECT_TRUE(read_file(folder / "Career04.sve") == career) << "career file changed";
  EXPECT_FALSE(fs::exists(folder / "NIGHT.fil"));
}

}  // namespace
}  // namespace owl::faults
