#include "converter/night_block.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "converter/program_info.h"
#include "services/console/console.h"
#include "services/host/posix/calls.h"
#include "tests/support/death.h"
#include "tests/support/drive_folder.h"
#include "tests/support/temp_files.h"

namespace owl {
namespace {

namespace fs = std::filesystem;

// Registered during static initialization, before the tests run; googletest owns the object and
// deletes it.
const auto* const drive_folder = ::testing::AddGlobalTestEnvironment(new testing::DriveFolder);

using owl::testing::read_file;
using owl::testing::write_file;

std::string career_bytes(std::size_t size) {
  return testing::varied_bytes(size);
}

// Four 0x01 bytes, then the first four bytes of NIGHT.fil; the two 0x7F bytes in the first test
// must not appear.
const std::string block = "\x01\x01\x01\x01\x01\x02\x03\x04";

TEST(NightBlock, LandsAfterTheBaseOfTheNamedVariantAndNowhereElse) {
  const struct {
    const char* name;
    std::size_t base;
  } cases[] = {
      {"Career04.sve", 139437}, {"CareerXX.sve", 145197}, {"Careerxx.sve", 145197},
      {"CareerXx.sve", 139437}, {"CareerxX.sve", 139437}, {"CareeXX", 139437},
      {"Car.sve", 139437},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(night_block_base(c.name), static_cast<int>(c.base));
    const std::string before = career_bytes(150000);
    write_file(c.name, before);

    ASSERT_TRUE(write_night_block(c.name, "\x01\x02\x03\x04", look_up(c.name)));

    const std::string after = read_file(c.name);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(c.base, 8), block);
    EXPECT_EQ(after.substr(0, c.base), before.substr(0, c.base));
    EXPECT_EQ(after.substr(c.base + 8), before.substr(c.base + 8));
  }
}

TEST(NightBlock, ShortCareerFileGrowsToEndWithTheBlock) {
  const std::string before = career_bytes(1000);
  write_file("Career05.sve", before);

  ASSERT_TRUE(write_night_block("Career05.sve", "\x01\x02\x03\x04", look_up("Career05.sve")));

  const std::string after = read_file("Career05.sve");
  ASSERT_EQ(after.size(), 139437u + 8);
  EXPECT_EQ(after.substr(0, 1000), before);
  EXPECT_EQ(after.substr(1000, 139437 - 1000), std::string(139437 - 1000, '\0'));
  EXPECT_EQ(after.substr(139437), block);
}

TEST(NightBlockDeathTest, ReadOnlyCareerFileEndsBeforeAnyByteIsWritten) {
  const std::string before = career_bytes(150000);
  write_file("Career06.sve", before);
  ASSERT_EQ(chmod("Career06.sve", 0444), 0);

  EXPECT_EXIT(OWL_WITH_STDOUT_ON_STDERR(
                  write_night_block("Career06.sve", "\x01\x02\x03\x04", look_up("Career06.sve"))),
              ::testing::ExitedWithCode(75), "Path/File access error");
  EXPECT_EQ(read_file("Career06.sve"), before);
}

// A block written only through the very file checked: a career file swapped for a link to its
// backup, or written in place, since the check gets nothing.
TEST(NightBlock, IsWrittenOnlyIntoTheFileChecked) {
  const struct {
    const char* what;
    void (*change)();
  } cases[] = {
      {"swapped for a link to the backup",
       [] {
         fs::remove("Career07.sve");
         fs::create_symlink("Kareer07.sve", "Career07.sve");
       }},
      {"the same size, a byte changed in place",
       [] {
         const char changed = static_cast<char>(read_file("Career07.sve")[10] ^ 1);
         testing::change_until_the_time_moves("Career07.sve", [&] {
           const int fd = ::open("Career07.sve", O_WRONLY);
           ASSERT_GE(fd, 0);
           ASSERT_EQ(::pwrite(fd, &changed, 1, 10), 1);
           ::close(fd);
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("Career07.sve", career_bytes(150000));
    write_file("Kareer07.sve", career_bytes(150000));
    const FileFacts checked = look_up("Career07.sve");
    c.change();
    const std::string career = read_file("Career07.sve");
    const std::string backup = read_file("Kareer07.sve");

    EXPECT_FALSE(write_night_block("Career07.sve", "\x01\x02\x03\x04", checked));
    EXPECT_EQ(read_file("Career07.sve"), career);
    EXPECT_EQ(read_file("Kareer07.sve"), backup);
    fs::remove("Career07.sve");
    fs::remove("Kareer07.sve");
  }
}

// Raises the signal once, just before the chosen call (counted from 1) among the calls that
// reach the career file, its open to its close.
class SignalAtCall : public host::posix::Calls {
 public:
  SignalAtCall(int signal_number, int at) : signal_(signal_number), at_(at) {}
  int openat(int dir_fd, const char* path, int flags, mode_t mode) override {
    count();
    return Calls::openat(dir_fd, path, flags, mode);
  }
  int openat_beneath(int dir_fd, const char* path, int flags, mode_t mode) override {
    count();
    return Calls::openat_beneath(dir_fd, path, flags, mode);
  }
  int fstat(int fd, struct stat* facts) override {
    count();
    return Calls::fstat(fd, facts);
  }
  ssize_t pwrite(int fd, const void* buffer, std::size_t count_, off_t offset) override {
    count();
    return Calls::pwrite(fd, buffer, count_, offset);
  }
  int fsync(int fd) override {
    count();
    return Calls::fsync(fd);
  }
  int close(int fd) override {
    count();
    return Calls::close(fd);
  }

 private:
  void count() {
    if (++seen_ == at_) ::raise(signal_);
  }
  int signal_;
  int at_;
  int seen_ = 0;
};

// A run stopped by an ending signal at any of its calls around the block leaves the career
// file as it was or with the whole block, never part of it.
TEST(NightBlock, AStopAtAnyCallLeavesTheBlockWholeOrNotThere) {
  const std::string before = career_bytes(150000);
  std::string converted = before;
  converted.replace(139437, 8, block);
  for (const int signal_number : {SIGTERM, SIGHUP, SIGKILL}) {
    bool ran_whole = false;
    for (int at = 1; !ran_whole && at < 100; ++at) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) + " at call " + std::to_string(at));
      write_file("Career08.sve", before);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        const int none = ::open("/dev/null", O_RDWR);
        ::dup2(none, 0);
        ::dup2(none, 1);
        start_program(kOwlsave);  // the run's own handlers of the ending signals
        const FileFacts checked = look_up("Career08.sve");
        SignalAtCall calls(signal_number, at);
        host::posix::install_calls(&calls);
        const bool written = write_night_block("Career08.sve", "\x01\x02\x03\x04", checked);
        host::posix::install_calls(nullptr);
        ::_exit(written ? 0 : 3);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ran_whole = WIFEXITED(status);
      const std::string after = read_file("Career08.sve");
      EXPECT_TRUE(after == before || after == converted) << "a part of the block";
      if (ran_whole) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_TRUE(after == converted);
      }
    }
    EXPECT_TRUE(ran_whole) << "the run never got past its calls";
  }
}

}  // namespace
}  // namespace owl
