// A disk that fills up, on a real file system (a small tmpfs) and under a file-size limit:
// owlcmd's COPY, the programs that rely on it, and the night block's write_at. Every file is
// compared afterwards, byte for byte.
#include <gtest/gtest.h>

#include "tests/faults_fixture.h"
#include "tests/support/key_prompt.h"
#include "tests/support/pty_screen.h"

namespace owl::faults {
namespace {

using namespace std::chrono_literals;
using testing::PtyScreen;

constexpr std::size_t kTwoMiB = 2u << 20;
const std::string kNoneCopied = "        0 file(s) copied\r\n";

// The demo executable (1,600,000 bytes) fits on a 2 MiB disk once, not twice.
class FullDuringCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    OWL_NEED_MOUNT(disk_);
    make_demo(folder_);
    write_file(folder_ / "NIGHTVYR.EXE", "patched in an earlier run");
    set_mtime(folder_ / "VYR.EXE", 1'000'000'000, 111);
    set_mtime(folder_ / "NIGHTVYR.EXE", 1'100'000'000, 222);
    ASSERT_LT(disk_.free_blocks() * disk_.block_size(), fs::file_size(folder_ / "VYR.EXE"));
  }
  SmallDisk disk_{kTwoMiB};
  fs::path folder_ = disk_ / "demo";
};

TEST_F(FullDuringCopy, OwlcmdLeavesTheDestinationTheSourceAndNoTemporaryFile) {
  const Snapshot before = snapshot(disk_.path());
  const std::uint64_t free_before = disk_.free_blocks();
  for (const char* command : {"COPY VYR.EXE NIGHTVYR.EXE", "COPY VYR.EXE DAWNVYR.EXE"}) {
    Launch launch;
    launch.argv = {testing::bin_path("owlcmd"), "/C", command};
    launch.cwd = folder_;
    const Ran ran = run(launch);
    EXPECT_EQ(ran.status, 1) << command;
    EXPECT_EQ(ran.output, "Insufficient disk space\r\n" + kNoneCopied) << command;
    EXPECT_EQ(snapshot(disk_.path()), before) << command;
    EXPECT_EQ(disk_.free_blocks(), free_before) << command << ": space still taken";
  }
}

// owlpatch sees no fresh copy: the failure report, and nothing erased, also not the copy of
// an earlier run.
TEST_F(FullDuringCopy, OwlpatchReportsTheFailureAndErasesNothing) {
  for (const bool earlier_copy : {true, false}) {
    SCOPED_TRACE(earlier_copy ? "with a working copy of an earlier run" : "no working copy yet");
    if (!earlier_copy) fs::remove(folder_ / "NIGHTVYR.EXE");
    const Snapshot before = snapshot(disk_.path());
    const Ran ran = run(scripted("owlpatch", folder_, "fVYR.EXE\n\n"));
    EXPECT_EQ(ran.status, 1);
    EXPECT_TRUE(has(ran.output, "Insufficient disk space\r\n" + kNoneCopied)) << ran.output;
    EXPECT_TRUE(has(ran.output, " The program encountered a problem while patching VYR.EXE\r\n"))
        << ran.output;
    EXPECT_FALSE(has(ran.output, "successfully")) << ran.output;
    EXPECT_FALSE(has(ran.output, "File not found")) << "an erase ran: " << ran.output;
    EXPECT_EQ(snapshot(disk_.path()), before);
  }
}

// No room for the backup: owlsave refuses and the career file keeps every byte.
TEST(FullDisk, OwlsaveWithoutRoomForTheBackupTouchesNothing) {
  SmallDisk disk(kTwoMiB);
  OWL_NEED_MOUNT(disk);
  std::string career(150'000, '\0');
  for (std::size_t i = 0; i < career.size(); ++i) career[i] = static_cast<char>(i * 7 + 3);
  career[0] = 0x42;
  write_file(disk / "Career04.sve", career);
  write_file(disk / "NIGHT.fil", "\x11\x22\x33\x44");
  set_mtime(disk / "Career04.sve", 1'200'000'000, 333);
  disk.fill_leaving("FILLER", 8);  // 32 KiB: less than the career file
  const Snapshot before = snapshot(disk.path());

  const Ran ran = run(scripted("owlsave", disk.path(), "Career04.sve\n\n"));
  EXPECT_EQ(ran.status, 1);
  EXPECT_TRUE(has(ran.output, "Insufficient disk space\r\n" + kNoneCopied)) << ran.output;
  EXPECT_TRUE(has(ran.output, " The Career file Career04.sve has not been modified\r\n"))
      << ran.output;
  EXPECT_TRUE(has(ran.output, " No backup copy could be made.\r\n")) << ran.output;
  EXPECT_EQ(snapshot(disk.path()), before);
  EXPECT_EQ(disk.free_blocks(), 8u);
}

// The disk is full when the night block is written: the backup made just before is whole,
// the career file as the failed write left it, every file closed before the key prompt.
TEST(FullDisk, NightBlockWriteEndsWithDiskFullAndKeepsTheBackup) {
  SmallDisk disk(kTwoMiB);
  OWL_NEED_MOUNT(disk);
  // A short career file: the block lies past its end, in a block of its own that there is
  // no room for. The backup takes the last free block.
  const std::string career = career_bytes(100);
  write_file(disk / "Career04.sve", career);
  write_file(disk / "NIGHT.fil", "\x11\x22\x33\x44\x55");
  set_mtime(disk / "Career04.sve", 1'200'000'000, 444);
  disk.fill_leaving("FILLER", 1);
  Snapshot before = snapshot(disk.path());

  PtyScreen::Options options;
  options.argv = {testing::bin_path("owlsave")};
  options.cwd = disk.path().string();
  PtyScreen screen(options);
  ASSERT_TRUE(screen.wait_for_text(" Name ? "));
  screen.type("Career04.sve\r");
  ASSERT_TRUE(screen.wait_for_text("Disk full in module OWLSAVE")) << screen.screen_text();
  ASSERT_TRUE(screen.wait_for_text("Hit any key to return to system")) << screen.screen_text();
  // Still waiting for the key: no descriptor of the program leads to a file on the disk (the
  // start folder itself stays open as the drive's root).
  std::vector<std::string> open_there;
  for (const auto& entry :
       fs::directory_iterator("/proc/" + std::to_string(screen.pid()) + "/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(entry.path(), ec);
    if (!ec && target.string().starts_with(disk.path().string() + "/")) {
      open_there.push_back(target.string());
    }
  }
  EXPECT_TRUE(open_there.empty()) << open_there.front();
  ASSERT_TRUE(testing::press_key_after_prompt(screen, "x"));
  EXPECT_EQ(screen.wait_exit(), 61);

  Snapshot after = snapshot(disk.path());
  ASSERT_EQ(after.count("Kareer04.sve"), 1u) << "no backup";
  EXPECT_EQ(read_file(disk / "Kareer04.sve"), career);
  struct stat backup {};
  ::stat((disk / "Kareer04.sve").c_str(), &backup);
  EXPECT_EQ(backup.st_mtim.tv_nsec, 444);
  after.erase("Kareer04.sve");
  // The host stamps the file's time before it finds no room for the write: the time may
  // change, the bytes may not.
  EXPECT_EQ(read_file(disk / "Career04.sve"), career);
  after.erase("Career04.sve");
  before.erase("Career04.sve");
  EXPECT_EQ(after, before) << "the template or the filler changed";
  EXPECT_EQ(disk.free_blocks(), 0u);
}

// The same under a file-size limit, which also lets the write go through in part.
TEST(FileSizeLimit, NightBlockWriteEndsWithDiskFullWhereTheLimitStopsIt) {
  const std::int64_t block_at = 139'437;  // offset of the block's first byte
  struct Case {
    rlim_t limit;
    std::string tail;  // what the career file holds from the block's offset on
  };
  // The block is one write of its 8 bytes: the template's first byte five times, then the rest.
  const Case cases[] = {{block_at, ""}, {block_at + 3, "\x11\x11\x11"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    TempFolder temp;
    const std::string career = career_bytes(100);
    write_file(temp / "Career04.sve", career);
    write_file(temp / "NIGHT.fil", "\x11\x22\x33\x44\x55");
    const Snapshot before = snapshot(temp.path());

    Launch launch = scripted("owlsave", temp.path(), "Career04.sve\n\n");
    launch.file_size_limit = c.limit;
    const Ran ran = run(launch);
    EXPECT_EQ(ran.status, 61);
    EXPECT_TRUE(has(ran.output, "Disk full in module OWLSAVE")) << ran.output;
    EXPECT_FALSE(has(ran.output, "has been modified")) << ran.output;

    EXPECT_EQ(read_file(temp / "Kareer04.sve"), career);
    std::string expected = career;
    if (!c.tail.empty()) {
      expected.resize(static_cast<std::size_t>(block_at), '\0');
      expected += c.tail;
    }
    EXPECT_TRUE(read_file(temp / "Career04.sve") == expected) << "career file";
    Snapshot after = snapshot(temp.path());
    after.erase("Kareer04.sve");
    if (c.tail.empty()) {
      EXPECT_EQ(after, before);
    } else {
      EXPECT_EQ(after.at("NIGHT.fil"), before.at("NIGHT.fil"));
      EXPECT_EQ(after.size(), before.size());
    }
  }
}

}  // namespace
}  // namespace owl::faults
