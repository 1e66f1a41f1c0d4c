// The order of the durable steps of a whole run, as the system calls of the real processes show
// it (strace -f, every descriptor with its path): nothing is reported before it is on the disk,
// and the career file is written only once its backup is, its bytes and its name. A file whose
// length the run keeps is made durable by a data sync (fdatasync): its bytes and its length.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/faults_fixture.h"

namespace owl::faults {
namespace {

// One traced call: its name and the trace line.
struct Call {
  std::string name;
  std::string line;
};

// Runs the program in stream mode under strace; the calls it and its children made, in order.
std::vector<Call> traced_run(const std::string& program, const fs::path& folder,
                             const std::string& input, int& status) {
  const fs::path trace = folder.parent_path() / "trace.txt";
  const fs::path keys = folder.parent_path() / "keys.txt";
  write_file(keys, input);
  // The leak checker of a sanitizer build cannot run under ptrace; the trace needs no leak check.
  const std::string command =
      "cd '" + folder.string() + "' && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -s 100 -o '" +
      trace.string() + "' -e trace=fsync,fdatasync,pwrite64,write '" + testing::bin_path(program) +
      "' < '" + keys.string() + "' > ../out.txt 2>&1";
  const int ran = std::system(command.c_str());
  status = WIFEXITED(ran) ? WEXITSTATUS(ran) : -1;
  std::vector<Call> calls;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string pid, call;
    words >> pid >> call;
    calls.push_back({call.substr(0, call.find('(')), line});
  }
  return calls;
}

// The first call at or after `from` of that name whose line holds the piece; npos if none.
std::size_t find_call(const std::vector<Call>& calls, std::string_view name, std::string_view piece,
                      std::size_t from = 0) {
  for (std::size_t i = from; i < calls.size(); ++i) {
    if (calls[i].name == name && has(calls[i].line, piece)) return i;
  }
  return std::string::npos;
}

#define OWL_NEED_STRACE() \
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace is not installed or cannot trace here"

TEST(DurableOrder, ConversionSyncsTheBackupBeforeTheCareerFileAndBoth) {
  OWL_NEED_STRACE();
  TempFolder temp;
  const fs::path folder = temp / "run";
  fs::create_directory(folder);
  write_file(folder / "Career04.sve", career_bytes(150'000));
  write_file(folder / "NIGHT.fil", "\x11\x22\x33\x44");
  int status = -1;
  const auto calls = traced_run("owlsave", folder, "Career04.sve\n\n", status);
  ASSERT_EQ(status, 0) << read_file(temp / "out.txt");

  const std::size_t copied = find_call(calls, "write", "file(s) copied");
  // The backup's length is the copy's, which owlsave keeps: a data sync.
  const std::size_t backup_synced = find_call(calls, "fdatasync", "/Kareer04.sve>");
  // The folder that holds the backup's name, synced by owlsave itself after the backup's bytes.
  const std::size_t backup_named = find_call(calls, "fsync", "/run>", backup_synced);
  const std::size_t first_write = find_call(calls, "pwrite64", "/Career04.sve>");
  // The block lies inside the career file, whose length stays: a data sync.
  const std::size_t career_synced = find_call(calls, "fdatasync", "/Career04.sve>", first_write);
  const std::size_t reported = find_call(calls, "write", "has been modified for night missions");
  ASSERT_NE(copied, std::string::npos);
  ASSERT_NE(backup_synced, std::string::npos) << "the backup is never synced";
  ASSERT_NE(backup_named, std::string::npos) << "the backup's folder is never synced after it";
  ASSERT_NE(first_write, std::string::npos);
  ASSERT_NE(career_synced, std::string::npos) << "the career file is never synced";
  ASSERT_NE(reported, std::string::npos);
  EXPECT_LT(copied, backup_synced);
  EXPECT_LT(backup_synced, first_write) << "written before its backup was durable";
  EXPECT_LT(backup_named, first_write) << "written before its backup's name was durable";
  EXPECT_EQ(find_call(calls, "pwrite64", "/Career04.sve>", first_write + 1), std::string::npos)
      << "the block is not one write";
  EXPECT_LT(career_synced, reported) << "reported before the block was durable";
}

TEST(DurableOrder, PatchRunSyncsTheWorkingCopyBeforeTheResultScreen) {
  OWL_NEED_STRACE();
  TempFolder temp;
  const fs::path folder = temp / "demo";
  make_demo(folder);
  int status = -1;
  const auto calls = traced_run("owlpatch", folder, "fVYR.EXE\n\n", status);
  ASSERT_EQ(status, 0) << read_file(temp / "out.txt");

  const std::size_t last_patch = [&] {
    std::size_t last = std::string::npos;
    for (std::size_t i = 0;
         (i = find_call(calls, "pwrite64", "/NIGHTVYR.EXE>", i)) != std::string::npos; ++i) {
      last = i;
    }
    return last;
  }();
  // No signature of the demo lies within three bytes of the end: the length stays, a data sync.
  const std::size_t synced = find_call(calls, "fdatasync", "/NIGHTVYR.EXE>", last_patch);
  const std::size_t reported = find_call(calls, "write", "has been successfully patched");
  ASSERT_NE(last_patch, std::string::npos);
  ASSERT_NE(synced, std::string::npos) << "the working copy is not synced after the scan";
  ASSERT_NE(reported, std::string::npos);
  EXPECT_LT(synced, reported) << "reported before the patch was durable";
  for (const char* sync : {"fsync", "fdatasync"}) {
    EXPECT_EQ(find_call(calls, sync, "/VYR.EXE>"), std::string::npos) << "the typed file";
  }
}

}  // namespace
}  // namespace owl::faults
