// The crash-state builder on small hand-written traces: which states it builds after a call,
// so that the promises checked on real runs are checked on every state the model allows.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "tests/support/crash_states.h"
#include "tests/support/temp_files.h"

namespace owl::crash_model_test {
namespace {

namespace fs = std::filesystem;
using testing::crash::Moment;
using testing::crash::Recording;
using testing::crash::State;

// The states after each call, each as "name=bytes-summary;..." and the figures.
struct Built {
  std::map<std::size_t, std::set<std::string>> after;  // call -> states
  testing::crash::Verdict verdict;
};

// A file's bytes in short: its length, and "z" for zeros, "d" for the written byte 'd', "o"
// for the old byte 'o', by runs of equal kind.
std::string summary(std::string_view bytes) {
  std::string out = std::to_string(bytes.size()) + ":";
  char last = 0;
  for (const char c : bytes) {
    const char kind = c == '\0' ? 'z' : c;
    if (kind != last) out += kind;
    last = kind;
  }
  return out;
}

Built build(const std::string& lines, const std::map<std::string, std::string>& before) {
  testing::TempFolder temp("owl_crash_model");
  const fs::path folder = fs::canonical(temp.path());
  for (const auto& [name, bytes] : before) testing::write_file(folder / name, bytes);
  std::string text = lines;
  for (std::size_t at; (at = text.find("@")) != std::string::npos;) {
    text.replace(at, 1, folder.string());
  }
  std::ofstream(temp / "trace") << text;
  const Recording recording = testing::crash::read_trace(temp / "trace", folder, before);
  Built built;
  built.verdict = testing::crash::check_every_state(
      recording, [&built](const State& state, const Moment& moment) {
        std::string rendered;
        for (const auto& [name, bytes] : state) rendered += name + "=" + summary(bytes) + " ";
        built.after[moment.call].insert(rendered);
        return std::string();
      });
  return built;
}

std::string written(std::size_t size) {
  return "\"" + std::string(size, 'd') + "\"";
}

// A data sync keeps what a sync keeps: the bytes and the length, not the name.
TEST(CrashModel, UnsyncedBytesOfANewFileAreLostKeptOrKeptInPiecesAndItsNameMayBeMissing) {
  for (const std::string sync : {"fsync", "fdatasync"}) {
    SCOPED_TRACE(sync);
    const Built built = build(
        "1 openat(AT_FDCWD<@>, \"a\", O_WRONLY|O_CREAT|O_CLOEXEC, 0644) = 3<@/a>\n"
        "1 pwrite64(3<@/a>, " +
            written(5000) + ", 5000, 0) = 5000\n1 " + sync + "(3<@/a>) = 0\n",
        {});
    // After the write: the name or not; the length grown or not (bytes kept past a length that
    // did not grow are not seen); each 4 KiB piece or not.
    EXPECT_EQ(built.after.at(2), (std::set<std::string>{"", "a=0: ", "a=5000:z ", "a=5000:dz ",
                                                        "a=5000:zd ", "a=5000:d "}));
    // After the file's sync: its bytes whole, but its name still unsynced.
    EXPECT_EQ(built.after.at(3), (std::set<std::string>{"", "a=5000:d "}));
    EXPECT_EQ(built.verdict.crash_points, 4u);
    EXPECT_EQ(built.verdict.states, 1u + 2u + 16u + 2u);
  }
}

TEST(CrashModel, ARenameHappensWholeOrNotAtAllUntilTheFolderIsSynced) {
  const Built built = build(
      "1 openat(AT_FDCWD<@>, \"t\", O_WRONLY|O_CREAT|O_EXCL, 0644) = 3<@/t>\n"
      "1 pwrite64(3<@/t>, " +
          written(3) +
          ", 3, 0) = 3\n"
          "1 fsync(3<@/t>) = 0\n"
          "1 close(3<@/t>) = 0\n"
          "1 renameat(AT_FDCWD<@>, \"t\", AT_FDCWD<@>, \"b\") = 0\n"
          "1 openat(AT_FDCWD<@>, \".\", O_RDONLY|O_DIRECTORY) = 4<@>\n"
          "1 fsync(4<@>) = 0\n",
      {{"b", "oo"}});
  // The creation and the rename each happened or not; b is never missing nor half.
  EXPECT_EQ(built.after.at(5), (std::set<std::string>{"b=2:o ", "b=2:o t=3:d ", "b=3:d "}));
  EXPECT_EQ(built.after.at(7), (std::set<std::string>{"b=3:d "}));
  EXPECT_EQ(built.verdict.calls, 7u);
}

// (strace pads a pid shorter than five digits with blanks: the first line has one.)
TEST(CrashModel, ALengthCutAndACopyFromAKnownFileAreReplayedOnTheBytes) {
  const Built built = build(
      "1    openat(AT_FDCWD<@>, \"src\", O_RDONLY) = 3<@/src>\n"
      "1 openat(AT_FDCWD<@>, \"dst\", O_WRONLY|O_TRUNC) = 4<@/dst>\n"
      "1 copy_file_range(3<@/src>, [1], 4<@/dst>, [0], 2, 0) = 2\n"
      "1 fsync(4<@/dst>) = 0\n",
      {{"src", "oddo"}, {"dst", "ooooooo"}});
  // The cut, the new length and the copied bytes each kept or not; dst's name was never in
  // doubt.
  EXPECT_EQ(built.after.at(3),
            (std::set<std::string>{"dst=7:o src=4:odo ", "dst=7:do src=4:odo ", "dst=0: src=4:odo ",
                                   "dst=2:z src=4:odo ", "dst=2:d src=4:odo "}));
  EXPECT_EQ(built.after.at(4), (std::set<std::string>{"dst=2:d src=4:odo "}));
}

TEST(CrashModel, ACallTheModelCannotHoldIsRefusedRatherThanLeftOut) {
  for (const std::string line :
       {"1 mkdirat(AT_FDCWD<@>, \"sub\", 0755) = 0\n",
        "1 openat(AT_FDCWD<@>, \"a\", O_RDWR) = 3<@/a>\n1 pwrite64(3<@/a>, \"dd\"..., 5, 0) = 5\n",
        "1 openat(AT_FDCWD<@>, \"a\", O_RDWR) = 3<@/a>\n1 fallocate(3<@/a>, 0, 0, 100) = 0\n"}) {
    SCOPED_TRACE(line);
    EXPECT_THROW(build(line, {{"a", "o"}}), std::runtime_error);
  }
}

}  // namespace
}  // namespace owl::crash_model_test
