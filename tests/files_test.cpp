#include "services/drive/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "patcher/scan.h"
#include "services/console/console.h"
#include "services/drive/drive.h"
#include "services/host/host.h"
#include "services/host/posix/calls.h"
#include "tests/support/death.h"
#include "tests/support/fake_host.h"
#include "tests/support/portable_calls.h"
#include "tests/support/reference_scan.h"
#include "tests/support/scripted_disk.h"
#include "tests/support/temp_files.h"

extern char** environ;

namespace owl {
namespace {

namespace fs = std::filesystem;

using owl::testing::read_file;
using owl::testing::ScriptedDisk;
using owl::testing::write_file;

// A start folder "root" inside a scratch folder whose other entries lie outside the drive.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/owl-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    fs::create_directories(base_ / "root");
    write_file(base_ / "x", "outside");
    old_cwd_ = fs::current_path();
    fs::current_path(base_ / "root");
    host::testing::forget_start_folder();
  }
  void TearDown() override {
    close_all();
    host::posix::install_calls(nullptr);
    host::testing::forget_start_folder();
    fs::current_path(old_cwd_);
    fs::permissions(base_ / "root", fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(base_);
  }
  // Names of everything in the scratch folder, to show that nothing outside was touched.
  std::vector<std::string> outside() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(base_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path base_;
  fs::path old_cwd_;
};

using FilesDeathTest = Files;

#define EXPECT_FATAL(statement, number, message) \
  EXPECT_EXIT(OWL_WITH_STDOUT_ON_STDERR(statement), ::testing::ExitedWithCode(number), message)

// --- open_binary: the checks in their order, the host errors -------------------------------

TEST_F(FilesDeathTest, OpenChecksComeInTheirOrder) {
  fs::create_directory("DIR");
  ::mkfifo("PIPE", 0666);
  write_file("FILE", "abc");
  struct Case {
    const char* name;
    int number;
    int error;
    const char* message;
  };
  const Case cases[] = {
      {"", 1, 52, "Bad file name or number"},
      {"", 0, 52, "Bad file name or number"},
      {"A*B", 1, 64, "Bad file name"},
      {"A*B", 0, 64, "Bad file name"},  // the name's form before the number
      {"A B", 1, 64, "Bad file name"},
      {"123456789.A", 1, 64, "Bad file name"},
      {"..\\X", 1, 64, "Bad file name"},
      {"D:A*B", 0, 64, "Bad file name"},          // the form, before the number and the drive
      {"D:X", 0, 52, "Bad file name or number"},  // the number before the drive
      {"d:X", 256, 52, "Bad file name or number"},
      {"D:X", 1, 68, "Device unavailable"},
      {"OK.TXT", 0, 52, "Bad file name or number"},
      {"OK.TXT", 256, 52, "Bad file name or number"},
      {"OK.TXT", -1, 52, "Bad file name or number"},
      {"COM1:", 0, 52, "Bad file name or number"},  // device words after the number
      {"lpt1:", 1, 68, "Device unavailable"},
      {"NODIR\\X", 1, 76, "Path not found"},
      {"FILE\\X", 1, 76, "Path not found"},
      {"DIR", 1, 75, "Path/File access error"},
      {"pipe", 1, 75, "Path/File access error"},
  };
  for (const Case& c : cases) {
    EXPECT_FATAL(open_binary(c.name, c.number), c.error, c.message) << c.name << " " << c.number;
  }
  EXPECT_FATAL(
      {
        open_binary("FILE", 3);
        open_binary("OTHER", 3);
      },
      55, "File already open");
  EXPECT_FATAL(
      {
        open_binary("FILE", 3);
        open_binary("D:X", 3);
      },
      55, "File already open");
  EXPECT_FALSE(fs::exists("OK.TXT"));
  EXPECT_FALSE(fs::exists("OTHER"));
  EXPECT_EQ(read_file("FILE"), "abc");
}

TEST_F(FilesDeathTest, NoNameReachesOutsideTheStartFolder) {
  fs::create_directories("A/B");
  fs::create_symlink("../x", "LINK");
  fs::create_symlink("..", "UP");
  const std::vector<std::string> before = outside();
  const std::pair<const char*, int> cases[] = {
      {"..\\x", 64},
      {"/../x", 64},
      {"C:\\..\\x", 64},
      {"A\\..\\..\\x", 64},
      {"A\\B\\..\\..\\..\\x", 64},
      {"c:/a/b/../../../x", 64},
      {"LINK", 75},
      {"UP\\x", 75},
      {"UP\\NEW", 75},
  };
  // On the fast host and on each portable one (the walk by hand among them).
  for (const testing::PortableHost& portable : testing::portable_hosts()) {
    testing::PortableCalls calls(portable.lacking);
    host::posix::install_calls(&calls);
    host::testing::forget_start_folder();
    for (auto [name, error] : cases) {
      EXPECT_EXIT(OWL_WITH_STDOUT_ON_STDERR({
                    open_binary(name, 1);
                    write_at(1, 1, "changed");
                  }),
                  ::testing::ExitedWithCode(error), "")
          << name << " on " << portable.name;
    }
    EXPECT_EQ(outside(), before) << portable.name;
    EXPECT_EQ(read_file(base_ / "x"), "outside") << portable.name;
    EXPECT_FALSE(look_up("LINK").exists) << portable.name;
    EXPECT_FALSE(look_up("UP\\x").exists) << portable.name;
    host::posix::install_calls(nullptr);
    host::testing::forget_start_folder();
  }
}

TEST_F(Files, OpenOfAMissingNameCreatesAnEmptyFileThatStays) {
  open_binary("LongFileNameHere", 1);  // cut to 8, created as typed
  open_binary("new.Txt", 2);
  close_all();
  EXPECT_TRUE(fs::exists("LongFile"));
  EXPECT_EQ(fs::file_size("LongFile"), 0u);
  EXPECT_EQ(fs::file_size("new.Txt"), 0u);
  struct stat facts;
  ASSERT_EQ(::stat("new.Txt", &facts), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(facts.st_mode & 0777, 0666 & ~mask);
  // An existing file in another case is found, not created again; nothing in it changes.
  write_file("Data.Bin", "0123456789");
  struct stat before;
  ASSERT_EQ(::stat("Data.Bin", &before), 0);
  open_binary("DATA.BIN", 1);
  EXPECT_EQ(read_at(1, 1), "0123");
  close_all();
  struct stat after;
  ASSERT_EQ(::stat("Data.Bin", &after), 0);
  EXPECT_EQ(read_file("Data.Bin"), "0123456789");
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_FALSE(fs::exists("DATA.BIN"));
}

TEST_F(Files, DescriptorsAreClosedOnExec) {
  write_file("F", "x");
  open_binary("F", 1);
  int seen = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(e.path(), ec);
    if (ec || target != base_ / "root" / "F") continue;
    const int fd = std::stoi(e.path().filename());
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ++seen;
  }
  EXPECT_EQ(seen, 1);
  close_all();
}

// --- read_at and write_at on real files ------------------------------------------------------

TEST_F(Files, ReadAndWriteEdges) {
  using std::string_literals::operator""s;
  struct Case {
    std::string initial;  // the file before
    int write_position;   // 0: no write
    std::string write;
    int read_position;
    std::string read;   // the 4 bytes read_at gives
    std::string after;  // the file after
  };
  const std::string ten = "ABCDEFGHIJ";
  const Case cases[] = {
      {"", 0, "", 1, "\0\0\0\0"s, ""},
      {ten, 0, "", 1, "ABCD", ten},
      {ten, 0, "", 7, "GHIJ", ten},
      {ten, 0, "", 8, "HIJ\0"s, ten},
      {ten, 0, "", 10, "J\0\0\0"s, ten},
      {ten, 0, "", 11, "\0\0\0\0"s, ten},
      {ten, 0, "", 1000000, "\0\0\0\0"s, ten},
      {ten, 11, "wxyz", 11, "wxyz", ten + "wxyz"},
      {ten, 9, "wxyz", 8, "Hwxy", "ABCDEFGHwxyz"},
      {ten, 3, "\0\xFF"s, 2,
       "B\0\xFF"s
       "E",
       "AB\0\xFF"s
       "EFGHIJ"},
      {ten, 20, "", 11, "\0\0\0\0"s, ten},  // the empty text past the end changes nothing
      {"", 1, "", 1, "\0\0\0\0"s, ""},
      {"", 3, "z", 1, "\0\0z\0"s, "\0\0z"s},  // the gap reads as zeros
  };
  int round = 0;
  for (const Case& c : cases) {
    const std::string name = "F" + std::to_string(++round);
    write_file(name, c.initial);
    open_binary(name, 1);
    read_at(1, c.read_position);  // so that the cache holds the bytes before the write
    if (c.write_position != 0) write_at(1, c.write_position, c.write);
    EXPECT_EQ(read_at(1, c.read_position), c.read) << name;
    if (!c.write.empty()) {
      EXPECT_EQ(read_at(1, c.write_position, static_cast<int>(c.write.size())), c.write) << name;
    }
    sync_file(1);  // bytes held in the read window reach the file by then
    EXPECT_EQ(read_file(name), c.after) << name;
    close_all();
    EXPECT_EQ(read_file(name), c.after) << name;
  }
}

TEST_F(FilesDeathTest, PositionIsCheckedBeforeTheFileNumber) {
  EXPECT_FATAL(read_at(1, 0), 63, "Bad record number");
  EXPECT_FATAL(read_at(1, -5), 63, "Bad record number");
  EXPECT_FATAL(write_at(1, 0, "x"), 63, "Bad record number");
  EXPECT_FATAL(write_at(300, -1, ""), 63, "Bad record number");
  EXPECT_FATAL(find_byte(1, 0, 10, 1), 63, "Bad record number");
  EXPECT_FATAL(read_at(1, 1), 52, "Bad file name or number");
  EXPECT_FATAL(write_at(1, 1, ""), 52, "Bad file name or number");
  EXPECT_FATAL(write_at(0, 1, "x"), 52, "Bad file name or number");
  EXPECT_FATAL(find_byte(2, 1, 10, 1), 52, "Bad file name or number");
  EXPECT_FATAL(
      {
        open_binary("F", 1);
        close_all();
        read_at(1, 1);
      },
      52, "Bad file name or number");
}

// A file without a write permission bit is read-only for every user, the superuser too.
TEST_F(FilesDeathTest, ReadOnlyFileIsOpenedForReadingOnly) {
  write_file("RO.DAT", "read only");
  fs::permissions("RO.DAT", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FATAL(
      {
        open_binary("ro.dat", 1);
        if (read_at(1, 6) == "only") write_at(1, 1, "x");
      },
      75, "Path/File access error");
  EXPECT_EQ(read_file("RO.DAT"), "read only");
}

// The access fall-back as an ordinary user (the superuser would be granted every access).
TEST_F(FilesDeathTest, AccessFallBackAsAnOrdinaryUser) {
  fs::permissions(base_, fs::perms::all);
  fs::permissions(base_ / "root", fs::perms::all);
  write_file("WO", "write only");
  fs::permissions("WO", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
  write_file("NONE", "no access");
  fs::permissions("NONE", fs::perms::none);
  fs::create_directory("LOCKED");
  fs::permissions("LOCKED", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);
  auto become_ordinary = [] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(99);
  };
  // Write-only: writing works, reading is refused.
  EXPECT_FATAL(
      {
        become_ordinary();
        open_binary("WO", 1);
        write_at(1, 1, "W");
        read_at(1, 1);
      },
      75, "Path/File access error");
  fs::permissions("WO", fs::perms::owner_read, fs::perm_options::add);
  EXPECT_EQ(read_file("WO"), "Write only");
  EXPECT_FATAL(
      {
        become_ordinary();
        open_binary("NONE", 1);
      },
      75, "Path/File access error");
  EXPECT_FATAL(
      {
        become_ordinary();
        open_binary("LOCKED\\NEW", 1);
      },
      75, "Path/File access error");
  EXPECT_FALSE(fs::exists("LOCKED/NEW"));
}

// A transfer the host refuses: the file-size limit on a real file, and faults the host's
// calls give at the Nth write.
class FaultyCalls : public host::posix::Calls {
 public:
  int fail_at_write = 0;  // 1: the first write
  ssize_t result = 0;     // -errno, or how many bytes the failing write writes
  int close_result = 0;
  int writes = 0;
  ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override {
    if (++writes != fail_at_write) return Calls::pwrite(fd, buffer, count, offset);
    if (result < 0) return result;
    return Calls::pwrite(fd, buffer, static_cast<std::size_t>(result), offset);
  }
  int close(int fd) override {
    const int done = Calls::close(fd);
    return close_result != 0 ? close_result : done;
  }
};

TEST_F(FilesDeathTest, TransferFaultsEndTheRun) {
  // The limit holds for the death test's own report file too: keep it well above the text.
  const std::string start(4090, 'd');
  write_file("F", start);
  EXPECT_FATAL(
      {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 4096;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        open_binary("F", 1);
        write_at(1, 4089, "abcdefghij");  // 8 of 10 bytes fit under the limit
      },
      61, "Disk full");
  EXPECT_EQ(read_file("F"), start.substr(0, 4088) + "abcdefgh");
  EXPECT_FATAL(
      {
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 4096;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        open_binary("F", 1);  // the size signal is left out by the services themselves
        write_at(1, 4097, "z");
      },
      61, "Disk full");
  EXPECT_EQ(fs::file_size("F"), 4096u);
  write_file("F", "0123456789");
  struct Fault {
    ssize_t result;
    int error;
    const char* message;
  };
  const Fault faults[] = {
      {1, 61, "Disk full"},
      {0, 61, "Disk full"},
      {-ENOSPC, 61, "Disk full"},
      {-EDQUOT, 61, "Disk full"},
      {-EFBIG, 61, "Disk full"},
      {-EIO, 57, "Device I/O error"},
      {-EROFS, 75, "Path/File access error"},
      {-EBADF, 75, "Path/File access error"},
  };
  for (const Fault& f : faults) {
    EXPECT_FATAL(
        {
          FaultyCalls faulty;
          faulty.fail_at_write = 3;
          faulty.result = f.result;
          host::posix::install_calls(&faulty);
          open_binary("F", 1);
          for (int i = 1; i <= 5; ++i) write_at(1, i, "ab");
        },
        f.error, f.message)
        << f.result;
  }
  EXPECT_FATAL(
      {
        FaultyCalls faulty;
        faulty.close_result = -EIO;
        host::posix::install_calls(&faulty);
        open_binary("F", 1);
        open_binary("G", 2);
        close_all();
      },
      75, "Path/File access error");
}

TEST_F(FilesDeathTest, AFaultStopsTheWritesWhereTheyWere) {
  write_file("F", "0123456789");
  EXPECT_EXIT(OWL_WITH_STDOUT_ON_STDERR({
                FaultyCalls faulty;
                faulty.fail_at_write = 3;
                faulty.result = 1;
                host::posix::install_calls(&faulty);
                open_binary("F", 1);
                for (int i = 1; i <= 5; ++i) write_at(1, i, "ab");
              }),
              ::testing::ExitedWithCode(61), "Disk full");
  EXPECT_EQ(read_file("F"), "aaa3456789");
}

// A running program cannot be opened for writing: reading is granted, the first write is 75.
TEST_F(FilesDeathTest, RunningProgramIsGrantedReadingOnly) {
  fs::copy_file("/bin/sleep", "SLEEPER");
  pid_t child;
  char arg0[] = "SLEEPER";
  char arg1[] = "30";
  char* argv[] = {arg0, arg1, nullptr};
  ASSERT_EQ(::posix_spawn(&child, "./SLEEPER", nullptr, nullptr, argv, environ), 0);
  // Wait until the child runs the program (the busy file appears among its mappings).
  int probe = -1;
  for (int i = 0; i < 500; ++i) {
    probe = ::open("SLEEPER", O_WRONLY | O_CLOEXEC);
    if (probe < 0) break;
    ::close(probe);
    ::usleep(2000);
  }
  const bool busy = probe < 0 && errno == ETXTBSY;
  if (busy) {
    EXPECT_FATAL(
        {
          open_binary("SLEEPER", 1);
          if (read_at(1, 2, 3) == "ELF") write_at(1, 1, "x");
        },
        75, "Path/File access error");
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  if (!busy) GTEST_SKIP() << "this host does not refuse writing to a running program";
}

// --- the read cache against a plain model --------------------------------------------------

// Every read_at and find_byte must give what reading the file itself gives.
// What the file must hold: its bytes, changed by every write, zeros past the end.
class Model {
 public:
  explicit Model(std::string bytes) : bytes_(std::move(bytes)) {}
  void write(int position, const std::string& text) {
    const auto at = static_cast<std::size_t>(position - 1);
    if (bytes_.size() < at + text.size()) bytes_.resize(at + text.size(), '\0');
    bytes_.replace(at, text.size(), text);
  }
  std::string read(int position, int count) const {
    std::string bytes(static_cast<std::size_t>(count), '\0');
    const auto at = static_cast<std::size_t>(position - 1);
    if (at < bytes_.size())
      bytes.replace(0, std::min(bytes.size(), bytes_.size() - at), bytes_, at,
                    std::min(bytes.size(), bytes_.size() - at));
    return bytes;
  }
  std::int32_t find(std::int32_t from, std::int32_t bound, unsigned char value) const {
    for (std::int32_t p = from; p <= bound; ++p) {
      if (static_cast<unsigned char>(read(p, 1)[0]) == value) return p;
    }
    return 0;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

struct Step {
  char op;  // 'w' write, 'r' read, 'f' find_byte
  int position;
  int extent;  // bytes written / read, or the bound of a search
  unsigned char value;
  int file = 1;  // the file number the step uses
};

TEST_F(Files, CacheStaysTrueToTheFile) {
  constexpr int kMiB = 1 << 20;
  struct Sequence {
    int size;  // file length at the start, random bytes
    std::vector<Step> steps;
    bool twice = false;  // the file is also open as number 2, under its lower-case name
  };
  const std::vector<Sequence> sequences = {
      {0, {{'r', 1, 4, 0}, {'w', 1, 4, 7}, {'r', 1, 4, 0}, {'f', 1, 10, 7}, {'f', 1, 10, 0}}},
      {10, {{'r', 5, 4, 0}, {'w', 11, 4, 9}, {'r', 9, 8, 0}, {'f', 1, 20, 0}, {'f', 12, 20, 9}}},
      {10, {{'r', 1, 4, 0}, {'w', 30, 2, 5}, {'r', 28, 4, 0}, {'f', 11, 40, 0}, {'f', 1, 40, 5}}},
      {3 * kMiB,
       {{'r', 1, 4, 0},
        {'w', 2 * kMiB - 1, 4, 1},  // across the end of the first window
        {'r', 2 * kMiB - 2, 8, 0},
        {'f', 2 * kMiB - 3, 2 * kMiB + 5, 1},
        {'r', 1, 4, 0},
        {'w', 3 * kMiB - 1, 6, 2},  // growing past the end
        {'r', 3 * kMiB - 3, 10, 0},
        {'f', 3 * kMiB - 20, 3 * kMiB + 20, 2},
        {'f', 3 * kMiB - 20, 3 * kMiB + 20, 0},
        {'r', 2 * kMiB, 4, 0},
        {'w', 2, 1, 0},
        {'r', 1, 4, 0},
        {'f', 2, 10, 0}}},
      // Two numbers on one host file: each sees the other's bytes and grown length.
      {10,
       {{'r', 1, 4, 0, 2},
        {'r', 1, 4, 0, 1},
        {'w', 3, 2, 7, 1},
        {'r', 1, 4, 0, 2},
        {'w', 11, 4, 9, 1},
        {'r', 9, 8, 0, 2},
        {'f', 1, 20, 9, 2},
        {'w', 1, 1, 5, 2},
        {'w', 16, 2, 6, 2},
        {'r', 1, 4, 0, 1},
        {'r', 14, 4, 0, 1},
        {'f', 1, 20, 6, 1}},
       true},
  };
  int round = 0;
  for (const Sequence& s : sequences) {
    const std::string name = "C" + std::to_string(++round);
    std::mt19937 random(static_cast<unsigned>(round));
    std::string bytes(static_cast<std::size_t>(s.size), '\0');
    for (char& b : bytes) b = static_cast<char>(random() % 4 + 1);  // no zero, few values
    write_file(name, bytes);
    open_binary(name, 1);
    if (s.twice) open_binary("c" + std::to_string(round), 2);
    Model model(bytes);
    for (const Step& step : s.steps) {
      const std::string where = name + " " + step.op + " " + std::to_string(step.position) +
                                " as " + std::to_string(step.file);
      switch (step.op) {
        case 'w': {
          const std::string text(static_cast<std::size_t>(step.extent),
                                 static_cast<char>(step.value));
          write_at(step.file, step.position, text);
          model.write(step.position, text);
          break;
        }
        case 'r':
          EXPECT_EQ(read_at(step.file, step.position, step.extent),
                    model.read(step.position, step.extent))
              << where;
          break;
        case 'f':
          EXPECT_EQ(find_byte(step.file, step.position, step.extent, step.value),
                    model.find(step.position, step.extent, step.value))
              << where;
          break;
      }
    }
    close_all();
    EXPECT_TRUE(read_file(name) == model.bytes()) << name;
  }
}

// A long random run of small writes, reads and searches on a file that grows.
TEST_F(Files, CacheStaysTrueUnderRandomSteps) {
  std::mt19937 random(42);
  std::string bytes(300000, '\0');
  for (char& b : bytes) b = static_cast<char>(random() % 8);
  write_file("R", bytes);
  open_binary("R", 1);
  Model model(bytes);
  for (int i = 0; i < 3000; ++i) {
    const int position = static_cast<int>(random() % 320000) + 1;
    const auto value = static_cast<unsigned char>(random() % 8);
    switch (random() % 3) {
      case 0: {
        const std::string text(random() % 5 + 1, static_cast<char>(value));
        write_at(1, position, text);
        model.write(position, text);
        break;
      }
      case 1:
        ASSERT_EQ(read_at(1, position), model.read(position, 4)) << i;
        break;
      default: {
        const int bound = position + static_cast<int>(random() % 64);
        ASSERT_EQ(find_byte(1, position, bound, value), model.find(position, bound, value)) << i;
      }
    }
  }
  close_all();
  EXPECT_TRUE(read_file("R") == model.bytes());
}

// --- the write-out: each newer piece of the read cache with its own write -----------------

// Host calls that record where each write lands and how many bytes it gives.
class WriteRecordingCalls : public host::posix::Calls {
 public:
  std::vector<std::pair<off_t, std::size_t>> writes;
  ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override {
    writes.emplace_back(offset, count);
    return Calls::pwrite(fd, buffer, count, offset);
  }
};

// Writes through the numbers; with a second number, each write is also read back through the
// other one at once.
struct Put {
  int number;
  int position;
  std::string text;
};

std::vector<Put> bytes_apart(int count, int step) {
  std::vector<Put> puts;
  for (int i = 0; i < count; ++i) puts.push_back({1, 1 + i * step, "w"});
  return puts;
}

TEST_F(Files, TheWriteOutWritesEachNewerPieceOnItsOwnInOrder) {
  using Writes = std::vector<std::pair<off_t, std::size_t>>;
  struct Case {
    const char* what;
    std::vector<Put> puts;
    Writes expected;
    bool twice = false;  // the file is open as number 2 too
  };
  // One piece more than the cache keeps, with one gap smaller than the others: that gap goes.
  std::vector<Put> one_too_many = bytes_apart(static_cast<int>(detail::kPieces) + 1, 1000);
  one_too_many[20].position = 19'011;
  Writes merged;
  for (int i = 0; i <= static_cast<int>(detail::kPieces); ++i) {
    if (i == 19) merged.emplace_back(19'000, 11);
    if (i != 19 && i != 20) merged.emplace_back(i * 1000, 1);
  }
  const Case cases[] = {
      {"records far apart",
       {{1, 101, "abcd"}, {1, 50'001, "efgh"}, {1, 200'001, "ijkl"}},
       {{100, 4}, {50'000, 4}, {200'000, 4}}},
      {"written from the end back",
       {{1, 200'001, "ijkl"}, {1, 50'001, "efgh"}, {1, 101, "abcd"}},
       {{100, 4}, {50'000, 4}, {200'000, 4}}},
      {"records that touch", {{1, 101, "abcd"}, {1, 105, "efgh"}, {1, 97, "0123"}}, {{96, 12}}},
      {"overlapping records", {{1, 101, "abcd"}, {1, 102, "BCDE"}, {1, 101, "a"}}, {{100, 5}}},
      {"a record that joins two pieces",
       {{1, 101, "ab"}, {1, 107, "gh"}, {1, 2001, "x"}, {1, 103, "cdef"}},
       {{100, 8}, {2000, 1}}},
      {"more pieces than the cache keeps", one_too_many, merged},
      {"a second number on the same host file",
       {{1, 101, "abcd"}, {2, 50'001, "efgh"}, {1, 200'001, "ijkl"}, {2, 103, "CD"}},
       {{100, 4}, {200'000, 4}, {102, 2}, {50'000, 4}},  // number 1's pieces, then number 2's
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes(300'000, '.');
    write_file("F", bytes);
    Model model(bytes);
    WriteRecordingCalls recording;
    host::posix::install_calls(&recording);
    open_binary("F", 1);
    if (c.twice) open_binary("f", 2);
    EXPECT_EQ(read_at(1, 1), "....");  // each number's cache holds the file
    if (c.twice) {
      EXPECT_EQ(read_at(2, 1), "....");
    }
    for (const Put& put : c.puts) {
      write_at(put.number, put.position, put.text);
      model.write(put.position, put.text);
      if (c.twice) {
        const int other = 3 - put.number;
        EXPECT_EQ(read_at(other, put.position, static_cast<int>(put.text.size())), put.text);
      }
    }
    EXPECT_TRUE(recording.writes.empty()) << "written before the write-out";
    close_all();
    host::posix::install_calls(nullptr);
    EXPECT_EQ(recording.writes, c.expected);
    EXPECT_TRUE(read_file("F") == model.bytes());
  }
}

// The scan with more matches than the cache keeps pieces, and with a match at every position:
// the file is what the plain scan makes of it, in at most as many writes as pieces.
TEST_F(Files, AScanWithMorePiecesThanTheCacheKeepsLeavesEveryByteRight) {
  const std::array<int, 4> signature = {0x11, 0x22, 0x33, 0x44};
  const std::string record = "rec!";
  struct Case {
    const char* what;
    std::string file;
    std::array<int, 4> signature;
    std::string record;
  };
  std::mt19937 random(24);
  std::string scattered(400'000, '\0');
  for (char& b : scattered) b = static_cast<char>(random() % 200 + 50);
  for (std::size_t at = 7, step = 1; at + 4 < scattered.size(); at += 97 * step++) {
    scattered.replace(at, 4, "\x11\x22\x33\x44");  // gaps growing: the smallest merge first
  }
  const Case cases[] = {
      {"matches scattered, each gap wider than the one before", scattered, signature, record},
      {"a match at every position", std::string(200'000, 'Z'), {'Z', 'Z', 'Z', 'Z'}, "ZZZZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("SCAN", c.file);
    std::string expected = c.file;
    const int matches = reference::scan(expected, c.signature, c.record, c.record);
    ASSERT_GT(matches, static_cast<int>(detail::kPieces)) << "the case is not what it says";
    WriteRecordingCalls recording;
    host::posix::install_calls(&recording);
    open_binary("SCAN", 1);
    ScanCounts counts;
    scan_and_patch(1, c.signature, c.record, c.record, counts);
    close_all();
    host::posix::install_calls(nullptr);
    EXPECT_EQ(counts.patch_count, matches);
    EXPECT_LE(recording.writes.size(), detail::kPieces);
    EXPECT_TRUE(read_file("SCAN") == expected);
  }
}

// A stop while the pieces are being written: the run's handler writes out what is still held,
// and every byte written before the stop is on the file.
void stop_handler(int) {
  write_out_files_from_signal();
  ::_exit(3);
}

class StoppingCalls : public host::posix::Calls {
 public:
  int stop_before = 0;  // the write before which the stop comes (1: the first)
  int writes = 0;
  ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override {
    if (++writes == stop_before) ::raise(SIGTERM);
    return Calls::pwrite(fd, buffer, count, offset);
  }
};

TEST_F(FilesDeathTest, AStopInTheMiddleOfTheWriteOutLeavesEveryWrittenByte) {
  const std::string bytes(300'000, '.');
  // The last record grows its piece: the span the handler writes out must have grown with it.
  const std::vector<Put> puts = {
      {1, 101, "abcd"}, {1, 50'001, "efgh"}, {1, 200'001, "ijkl"}, {1, 200'005, "mnop"}};
  Model model(bytes);
  for (const Put& put : puts) model.write(put.position, put.text);
  for (const int stop_before : {2, 3}) {
    SCOPED_TRACE(stop_before);
    write_file("F", bytes);
    EXPECT_EXIT(
        {
          ::signal(SIGTERM, stop_handler);
          StoppingCalls stopping;
          stopping.stop_before = stop_before;
          host::posix::install_calls(&stopping);
          open_binary("F", 1);
          if (read_at(1, 1) != "....") ::_exit(1);  // the file is in the read cache now
          for (const Put& put : puts) write_at(1, put.position, put.text);
          close_all();
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_TRUE(read_file("F") == model.bytes());
  }
}

// --- look_up, same_file, same_bytes --------------------------------------------------------

// A disk whose entry of one name answers with another file's identity: a new file that got the
// number of the one the run made (a file system may hand it out again at once).
class ReusedNumberDisk : public testing::ForwardingDisk {
 public:
  std::string path;
  host::Facts identity_of;
  Fault entry_facts(const std::string& p, host::Facts& facts) override {
    const Fault fault = ForwardingDisk::entry_facts(p, facts);
    if (fault == Fault::none && p == path) {
      facts.device = identity_of.device;
      facts.identity = identity_of.identity;
    }
    return fault;
  }
};

// The rule before every erase of a run: the name's own entry is still the file made, untouched.
TEST_F(Files, StillTheFileMadeOnlyWhileTheNameIsThatFileUntouched) {
  write_file("MADE", "");
  const FileFacts made = look_up("MADE");
  EXPECT_TRUE(still_the_file_made("MADE", made, true));
  EXPECT_TRUE(still_the_file_made("made", made, false));
  EXPECT_FALSE(still_the_file_made("MADE", FileFacts{}, false));  // no facts: nothing made

  fs::create_symlink("MADE", "LINK");
  EXPECT_FALSE(still_the_file_made("LINK", made, false)) << "a link is not the file made";

  std::ofstream("MADE", std::ios::binary | std::ios::app) << "saved";
  EXPECT_FALSE(still_the_file_made("MADE", made, false)) << "written since";
  const FileFacts written = look_up("MADE");
  EXPECT_TRUE(still_the_file_made("MADE", written, false));
  EXPECT_FALSE(still_the_file_made("MADE", written, true)) << "a created file is empty";

  // A new file with the old number: only the change time tells, and it tells.
  fs::remove("MADE");
  write_file("NEW", "");
  // Made again until the clock has moved on from the first file's change time (a tick at most).
  while (look_up("NEW").changed == made.changed) {
    fs::remove("NEW");
    write_file("NEW", "");
  }
  host::Facts old_number;
  old_number.device = made.device;
  old_number.identity = made.inode;
  ReusedNumberDisk reused;
  reused.path = "NEW";
  reused.identity_of = old_number;
  const testing::InstalledHost installed({.disk = &reused});
  EXPECT_FALSE(still_the_file_made("NEW", made, true));
  FileFacts same_time = made;
  same_time.changed = look_up("NEW").changed;
  EXPECT_TRUE(still_the_file_made("NEW", same_time, true)) << "the fake reports the old number";
}

TEST_F(Files, LookUpNeverCreatesAnything) {
  write_file("Vyr.Exe", std::string(1000, 'v'));
  write_file("COPY.EXE", std::string(1000, 'v'));
  write_file("OTHER.EXE", std::string(999, 'v') + "w");
  write_file("SHORT.EXE", std::string(999, 'v'));
  fs::create_directory("DIR");
  fs::create_hard_link("Vyr.Exe", "HARD.EXE");
  fs::create_symlink("Vyr.Exe", "SOFT.EXE");
  const FileFacts vyr = look_up("C:\\VYR.EXE");
  EXPECT_TRUE(vyr.exists);
  EXPECT_TRUE(vyr.regular);
  EXPECT_EQ(vyr.size, 1000u);
  EXPECT_TRUE(same_file(vyr, look_up("vyr.exe")));
  EXPECT_TRUE(same_file(vyr, look_up("hard.exe")));
  EXPECT_TRUE(same_file(vyr, look_up("/soft.exe")));
  EXPECT_FALSE(same_file(vyr, look_up("COPY.EXE")));
  EXPECT_FALSE(same_file(look_up("NONE"), look_up("NONE")));
  EXPECT_TRUE(look_up("DIR").exists);
  EXPECT_FALSE(look_up("DIR").regular);
  for (const char* name : {"NONE", "", "A*B", "D:VYR.EXE", "COM1:", "..\\x", "NODIR\\X"}) {
    EXPECT_FALSE(look_up(name).exists) << name;
  }
  EXPECT_TRUE(same_bytes("VYR.EXE", "copy.exe"));
  EXPECT_TRUE(same_bytes("VYR.EXE", "VYR.EXE"));
  EXPECT_FALSE(same_bytes("VYR.EXE", "OTHER.EXE"));
  EXPECT_FALSE(same_bytes("VYR.EXE", "SHORT.EXE"));
  EXPECT_FALSE(same_bytes("VYR.EXE", "NONE"));
  EXPECT_FALSE(same_bytes("DIR", "DIR"));
  EXPECT_FALSE(fs::exists("NONE"));
  EXPECT_FALSE(fs::exists("none"));
}

// The start folder's lock is flock on a descriptor of its own: another open of the folder that
// holds it (an exclusive or a shared lock) refuses the run, and one that this run holds refuses
// another; nothing is created for it. Only "would block" refuses: a file system without locks runs
// without.
TEST_F(Files, TheStartFolderLockRefusesOnlyAnotherHolder) {
  auto other_holder = [] {
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
  };
  // The other holder's lock, exclusive or shared: either refuses the run.
  for (const int kind : {LOCK_EX, LOCK_SH}) {
    const int other = other_holder();
    ASSERT_EQ(::flock(other, kind | LOCK_NB), 0);
    EXPECT_FALSE(lock_start_folder()) << (kind == LOCK_SH ? "shared" : "exclusive");
    ASSERT_EQ(::close(other), 0);
  }

  ASSERT_TRUE(lock_start_folder());
  EXPECT_TRUE(lock_start_folder()) << "held already";
  const int blocked = other_holder();
  EXPECT_EQ(::flock(blocked, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  unlock_start_folder();
  EXPECT_EQ(::flock(blocked, LOCK_EX | LOCK_NB), 0) << "let go";
  ASSERT_EQ(::close(blocked), 0);
  EXPECT_TRUE(fs::is_empty(base_ / "root"));

  struct NoLocks : host::posix::Calls {
    int flock(int, int) override { return -ENOLCK; }
  } no_locks;
  host::posix::install_calls(&no_locks);
  EXPECT_TRUE(lock_start_folder()) << "a file system without locks";
  host::posix::install_calls(nullptr);
  unlock_start_folder();
}

TEST_F(Files, SameBytesComparesLargeFilesWhole) {
  std::string big(5 << 20, 'a');
  write_file("A", big);
  big[big.size() - 1] = 'b';
  write_file("B", big);
  big[big.size() - 1] = 'a';
  write_file("C", big);
  EXPECT_FALSE(same_bytes("A", "B"));
  EXPECT_TRUE(same_bytes("A", "C"));
}

// Host calls that count the bytes read from each file by its inode.
class ReadCountingCalls : public host::posix::Calls {
 public:
  std::map<ino_t, std::size_t> read;
  ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override {
    const ssize_t n = Calls::pread(fd, buffer, count, offset);
    struct stat facts;
    Calls::fstat(fd, &facts);
    if (n > 0) read[facts.st_ino] += static_cast<std::size_t>(n);
    return n;
  }
};

// After a comparison that found them equal, the next open of the second file starts with its
// bytes, unless the file may have changed since: then it is read again.
TEST_F(Files, ACompareFillsTheNextOpensWindowOfTheUnchangedFile) {
  const std::string bytes(1'600'000, 'q');
  struct Case {
    const char* between;
    std::function<void()> change;
    char first;  // the byte at position 1 as the open sees it
    bool read_again;
  };
  const Case cases[] = {
      {"nothing", [] {}, 'q', false},
      {"another file opened and closed",
       [] {
         open_binary("ORIG", 3);
         close_all();
       },
       'q', false},
      {"another program's write, the time moved on",
       [] {
         write_file("COPY", "Q" + std::string(1'599'999, 'q'));
         const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
         ::utimensat(AT_FDCWD, "COPY", times, 0);
       },
       'Q', true},
      {"a write of this run under a number opened before the comparison",
       [] {
         write_at(2, 1, "W");
         close_all();
       },
       'W', true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.between);
    write_file("ORIG", bytes);
    write_file("COPY", bytes);
    const auto copy_inode = look_up("COPY").inode;
    open_binary("COPY", 2);
    ASSERT_TRUE(same_bytes("ORIG", "COPY"));
    c.change();
    ReadCountingCalls counting;
    host::posix::install_calls(&counting);
    close_all();
    open_binary("COPY", 1);
    EXPECT_EQ(read_at(1, 1, 1), std::string(1, c.first));
    EXPECT_EQ(read_at(1, 1'600'000, 1), "q");
    close_all();
    host::posix::install_calls(nullptr);
    EXPECT_EQ(counting.read[copy_inode] > 0, c.read_again)
        << "bytes read at the open: " << counting.read[copy_inode];
  }
}

// Host calls that keep count of the memory mapped and given back and of the advice asked,
// and may refuse the map or the advice.
class MemoryCalls : public host::posix::Calls {
 public:
  int refuse_map = 0;       // the errno of a refused map; 0: mapped
  int refuse_advice = 0;    // the errno of a refused advice; 0: taken
  std::int64_t mapped = 0;  // bytes mapped and not given back
  struct Advice {
    std::uintptr_t at;
    std::size_t size;
    int advice;
  };
  std::vector<Advice> advised;
  int map_memory(std::size_t size, void*& block) override {
    if (refuse_map != 0) return -refuse_map;
    const int result = Calls::map_memory(size, block);
    if (result == 0) mapped += static_cast<std::int64_t>(size);
    return result;
  }
  int unmap_memory(void* block, std::size_t size) override {
    mapped -= static_cast<std::int64_t>(size);
    return Calls::unmap_memory(block, size);
  }
  int advise_memory(void* block, std::size_t size, int advice) override {
    advised.push_back({reinterpret_cast<std::uintptr_t>(block), size, advice});
    if (refuse_advice != 0) return -refuse_advice;
    return Calls::advise_memory(block, size, advice);
  }
};

// The comparison's block, which the next open adopts as its window: whole huge pages advised
// as such where the host gives them, and kept for the next block of its length when given
// back; plain memory where the host refuses the map, small pages where it refuses the advice,
// plain memory for a file too small to gain. Whatever it gets, every byte is compared and read
// and written back right, and every byte mapped is given back in the end.
TEST_F(Files, TheWindowIsRightInWhateverMemoryTheHostGives) {
  constexpr std::size_t huge_page = std::size_t{2} << 20;
  struct Case {
    const char* what;
    int refuse_map;
    int refuse_advice;
    std::size_t size;
    std::size_t maps;  // for two comparisons and the window: the second one's block reused
  };
  const Case cases[] = {
      {"huge pages", 0, 0, 1'600'000, 1},
      {"the advice refused", 0, EINVAL, 1'600'000, 1},
      {"no memory mapped", ENOMEM, 0, 1'600'000, 0},
      {"a file too small to gain", 0, 0, 100'000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes(c.size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    std::string last_differs = bytes;
    last_differs.back() = '!';
    write_file("ORIG", bytes);
    write_file("LAST", last_differs);
    write_file("COPY", bytes);
    host::testing::give_back_spare_memory();
    MemoryCalls calls;
    calls.refuse_map = c.refuse_map;
    calls.refuse_advice = c.refuse_advice;
    host::posix::install_calls(&calls);
    EXPECT_FALSE(same_bytes("ORIG", "LAST"));
    EXPECT_TRUE(same_bytes("ORIG", "COPY"));
    open_binary("COPY", 1);  // the compared bytes as its window
    const auto end = static_cast<std::int32_t>(c.size);
    EXPECT_EQ(read_at(1, 1, 8), bytes.substr(0, 8));
    EXPECT_EQ(read_at(1, end - 7, 8), bytes.substr(c.size - 8));
    write_at(1, end / 2, "MID!");
    close_all();
    host::testing::give_back_spare_memory();
    host::posix::install_calls(nullptr);
    bytes.replace(c.size / 2 - 1, 4, "MID!");
    EXPECT_TRUE(read_file("COPY") == bytes);
    EXPECT_EQ(calls.advised.size(), c.maps);
    for (const MemoryCalls::Advice& a : calls.advised) {
      EXPECT_EQ(a.at % huge_page, 0u);
      EXPECT_EQ(a.size % huge_page, 0u);
      EXPECT_GE(a.size, c.size);
      EXPECT_EQ(a.advice, MADV_HUGEPAGE);
    }
    EXPECT_EQ(calls.mapped, 0) << "bytes mapped and not given back";
  }
}

// --- file_facts, sync_file: the open file, whatever its name is now -------------------------

TEST_F(Files, FileFactsDescribeTheOpenFileNotTheName) {
  struct Case {
    const char* change;
    void (*apply)();
  };
  const Case cases[] = {
      {"swapped", [] { write_file("NEW", "a different file"), fs::rename("NEW", "F"); }},
      {"emptied by a new file", [] { write_file("NEW", ""), fs::rename("NEW", "F"); }},
      {"removed", [] { fs::remove("F"); }},
  };
  for (const Case& c : cases) {
    write_file("F", std::string(1234, 'f'));
    open_binary("F", 1);
    const FileFacts opened = look_up("F");
    c.apply();
    const FileFacts facts = file_facts(1);
    EXPECT_TRUE(facts.exists) << c.change;
    EXPECT_TRUE(facts.regular) << c.change;
    EXPECT_EQ(facts.size, 1234u) << c.change;
    EXPECT_TRUE(same_file(facts, opened)) << c.change;
    EXPECT_FALSE(same_file(facts, look_up("F"))) << c.change;
    close_all();
  }
  // Grown through the number: the host file's length, written bytes included.
  write_file("G", "12");
  open_binary("G", 2);
  write_at(2, 10, "x");
  EXPECT_EQ(file_facts(2).size, 10u);
}

TEST_F(FilesDeathTest, FileFactsAndSyncNeedAnOpenNumber) {
  EXPECT_FATAL(file_facts(3), 52, "Bad file name or number");
  EXPECT_FATAL(sync_file(0), 52, "Bad file name or number");
  EXPECT_FATAL(sync_file(256), 52, "Bad file name or number");
  EXPECT_FATAL(sync_file_and_entry(4), 52, "Bad file name or number");
}

// Host calls that record what each sync would make durable: which sync, and the host file's
// bytes then.
class SyncRecordingCalls : public host::posix::Calls {
 public:
  int result = 0;  // what the sync returns: 0, or -errno
  std::vector<std::string> synced;
  std::vector<std::string> calls;
  int fsync(int fd) override {
    record(fd, "fsync");
    return result != 0 ? result : Calls::fsync(fd);
  }
  int fdatasync(int fd) override {
    record(fd, "fdatasync");
    return result != 0 ? result : Calls::fdatasync(fd);
  }

 private:
  void record(int fd, const char* call) {
    struct stat facts;
    Calls::fstat(fd, &facts);
    std::string bytes(static_cast<std::size_t>(facts.st_size), '\0');
    Calls::pread(fd, bytes.data(), bytes.size(), 0);
    synced.push_back(bytes);
    calls.emplace_back(call);
  }
};

// Where the run kept the file's length only its bytes need the disk: a data sync; where the
// length changed, through any number on the host file, the whole sync.
TEST_F(Files, SyncFileReachesTheDiskWithEveryWrittenByte) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::vector<Put> puts;
    std::string synced;
    const char* call;
    int synced_through = 1;
    bool second_opened_after = false;  // number 2 is opened after the writes
  };
  const Case cases[] = {
      {"bytes inside the file", {{1, 3, "ab"}, {1, 10, "z"}}, "01ab45678z", "fdatasync"},
      {"nothing written", {}, "0123456789", "fdatasync"},
      {"a write past the end", {{1, 3, "ab"}, {1, 12, "z"}}, "01ab456789\0z"s, "fsync"},
      {"grown through the other number", {{2, 11, "yz"}, {1, 1, "a"}}, "a123456789yz", "fsync"},
      {"grown before the number synced was opened",
       {{1, 11, "yz"}},
       "0123456789yz",
       "fsync",
       2,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("F", "0123456789");
    SyncRecordingCalls recording;
    host::posix::install_calls(&recording);
    open_binary("F", 1);
    if (!c.second_opened_after) open_binary("f", 2);
    EXPECT_EQ(read_at(1, 1, 10), "0123456789");  // the bytes are in the read cache now
    for (const Put& put : c.puts) write_at(put.number, put.position, put.text);
    if (c.second_opened_after) open_binary("f", 2);
    sync_file(c.synced_through);
    close_all();
    host::posix::install_calls(nullptr);  // before the recording disk goes
    EXPECT_EQ(recording.synced, std::vector<std::string>{c.synced});
    EXPECT_EQ(recording.calls, std::vector<std::string>{c.call});
  }
}

TEST_F(FilesDeathTest, AFailingSyncEndsTheRunLikeATransfer) {
  struct Fault {
    int result;
    int error;
    const char* message;
  };
  const Fault faults[] = {
      {-EIO, 57, "Device I/O error"},
      {-ENOSPC, 61, "Disk full"},
      {-EDQUOT, 61, "Disk full"},
      {-EROFS, 75, "Path/File access error"},
      {-EBADF, 75, "Path/File access error"},
  };
  write_file("F", "0123456789");
  for (const Fault& f : faults) {
    for (const bool grown : {false, true}) {  // the data sync, and the whole sync
      EXPECT_FATAL(
          {
            SyncRecordingCalls failing;
            failing.result = f.result;
            host::posix::install_calls(&failing);
            open_binary("F", 1);
            if (grown) write_at(1, 11, "x");
            sync_file(1);
          },
          f.error, f.message)
          << f.result << (grown ? " grown" : "");
    }
  }
}

// --- look_up's "missing", and the folder searched ---------------------------------------------

TEST_F(Files, LookUpTellsAMissingNameFromOneItRefusesOrCannotReach) {
  write_file("VYR.EXE", "program");
  fs::create_directory("SUB");
  fs::create_symlink("../x", "OUT");
  const struct {
    const char* name;
    bool exists;
    bool missing;
  } cases[] = {
      {"VYR.EXE", true, false},
      {"vyr.exe", true, false},
      {"NONE.EXE", false, true},
      {"SUB\\NONE.EXE", false, true},
      {"NOSUB\\VYR.EXE", false, true},  // a folder on the way is missing
      {"VYR.EXE\\X", false, false},     // a file on the way: no folder
      {"BAD NAME", false, false},
      {"D:VYR.EXE", false, false},
      {"OUT", false, false},  // a link that leads outside the drive
      {"", false, false},
  };
  for (const auto& c : cases) {
    const FileFacts facts = look_up(c.name);
    EXPECT_EQ(facts.exists, c.exists) << c.name;
    EXPECT_EQ(facts.missing, c.missing) << c.name;
  }
}

TEST_F(Files, TheFolderSearchedIsTheStartFolderWithLinksResolved) {
  const std::string root = fs::canonical(base_ / "root").string();
  EXPECT_EQ(folder_searched_line(), " The folder searched is " + root + ".");
  fs::create_directory_symlink(base_ / "root", base_ / "via");
  fs::current_path(base_ / "via");
  host::testing::forget_start_folder();
  EXPECT_EQ(folder_searched_line(), " The folder searched is " + root + ".");
}

TEST_F(Files, NoFolderLineWhereTheHostCannotTellTheStartFolder) {
  // The current folder is no longer the start folder: its name says nothing about it.
  EXPECT_FALSE(look_up("X").exists);
  fs::current_path(base_);
  EXPECT_EQ(folder_searched_line(), "");
  // The start folder removed.
  fs::create_directory(base_ / "gone");
  fs::current_path(base_ / "gone");
  host::testing::forget_start_folder();
  EXPECT_FALSE(look_up("X").exists);
  fs::remove(base_ / "gone");
  EXPECT_EQ(folder_searched_line(), "");
}

// A host that spells the start folder as the case says.
class SpellingDisk : public testing::ForwardingDisk {
 public:
  Fault fault = Fault::none;
  std::string spelled;
  Fault start_folder_path(std::string& path) override {
    if (fault == Fault::none) path = spelled;
    return fault;
  }
};

TEST_F(Files, TheFolderLineFitsOneRowInCodePage437) {
  using host::Fault;
  const std::string before = " The folder searched is ";
  const std::string cafe55 = [] {
    std::string s;
    for (int i = 0; i < 55; ++i) s += "\xC3\xA9";
    return s;
  }();
  const struct {
    const char* what;
    Fault fault;
    std::string spelled;
    std::string line;
  } cases[] = {
      {"a Linux path", Fault::none, "/home/player/games/vyr", before + "/home/player/games/vyr."},
      {"a Windows path", Fault::none, "C:\\Games\\VYR", before + "C:\\Games\\VYR."},
      {"80 columns: whole", Fault::none, "/games/" + std::string(48, 'v'),
       before + "/games/" + std::string(48, 'v') + "."},
      {"81 columns: cut at its start", Fault::none, "/games/" + std::string(49, 'v'),
       before + "...es/" + std::string(49, 'v') + "."},
      {"far longer: its tail", Fault::none, "/" + std::string(300, 'a') + "/games/vyr",
       before + "..." + std::string(42, 'a') + "/games/vyr."},
      {"a character of code page 437", Fault::none, "/home/caf\xC3\xA9", before + "/home/caf\x82."},
      {"one it lacks", Fault::none, "/home/\xE2\x82\xACuro", before + "/home/?uro."},
      {"glyphs of control bytes and DEL", Fault::none,
       "/a\xE2\x99\xAA"
       "b\xE2\x86\x90"
       "c\x7F",
       before + "/a?b?c?."},
      {"bytes that are no UTF-8", Fault::none,
       "/x\xFF"
       "y\xC3",
       before + "/x?y?."},
      {"an overlong form and a surrogate", Fault::none,
       "/\xC0\xAF"
       "\xED\xA0\x80",
       before + "/?????."},
      {"past the Basic Multilingual Plane", Fault::none, "/\xF0\x9F\x98\x80", before + "/?."},
      {"cut by columns, not by UTF-8 bytes", Fault::none, cafe55,
       before + std::string(55, '\x82') + "."},
      {"the host cannot tell", Fault::missing, "", ""},
      {"the host gives no path", Fault::none, "", ""},
  };
  for (const auto& c : cases) {
    SpellingDisk spelling;
    spelling.fault = c.fault;
    spelling.spelled = c.spelled;
    const testing::InstalledHost installed({.disk = &spelling});
    const Text line = folder_searched_line();
    EXPECT_EQ(line, c.line) << c.what;
    EXPECT_LE(line.size(), 80u) << c.what;
  }
}

// Host calls that record each fsync as "file N" or "folder N" (N its inode); a folder's fsync
// may be made to fail.
class EntrySyncRecordingCalls : public host::posix::Calls {
 public:
  int folder_result = 0;  // what a folder's fsync returns: 0, or -errno
  std::vector<std::string> synced;
  int fsync(int fd) override {
    struct stat facts {};
    Calls::fstat(fd, &facts);
    const bool folder = S_ISDIR(facts.st_mode);
    synced.push_back((folder ? "folder " : "file ") + std::to_string(facts.st_ino));
    if (folder && folder_result != 0) return folder_result;
    return Calls::fsync(fd);  // the host's answer: a folder opened only as a path is refused
  }
};

std::string inode_of(const fs::path& path) {
  struct stat facts {};
  EXPECT_EQ(::stat(path.c_str(), &facts), 0) << path;
  return std::to_string(facts.st_ino);
}

TEST_F(Files, SyncFileAndEntrySyncsTheFileThenTheFolderThatHoldsItsName) {
  fs::create_directory("DIR");
  const struct {
    const char* name;
    const char* host;
    const char* folder;
  } cases[] = {
      {"F", "F", "."},
      {"DIR\\G.DAT", "DIR/G.DAT", "DIR"},  // a subfolder's entry: that folder, not the start
  };
  for (const auto& c : cases) {
    EntrySyncRecordingCalls recording;
    host::posix::install_calls(&recording);
    open_binary(c.name, 1);  // made by this open: a new name in its folder
    write_at(1, 1, "bytes");
    sync_file_and_entry(1);
    close_all();
    host::posix::install_calls(nullptr);
    const std::vector<std::string> expected = {"file " + inode_of(c.host),
                                               "folder " + inode_of(c.folder)};
    EXPECT_EQ(recording.synced, expected) << c.name;
    EXPECT_EQ(read_file(c.host), "bytes") << c.name;
  }
}

TEST_F(FilesDeathTest, AFailingSyncOfTheFolderEndsTheRunLikeATransfer) {
  struct Fault {
    int result;
    int error;
    const char* message;
  };
  const Fault faults[] = {
      {-EIO, 57, "Device I/O error"},
      {-ENOSPC, 61, "Disk full"},
      {-EINVAL, 75, "Path/File access error"},  // a file system that cannot sync a folder
  };
  write_file("F", "0123456789");
  for (const Fault& f : faults) {
    EXPECT_FATAL(
        {
          EntrySyncRecordingCalls failing;
          failing.folder_result = f.result;
          host::posix::install_calls(&failing);
          open_binary("F", 1);
          sync_file_and_entry(1);
        },
        f.error, f.message)
        << f.result;
  }
}

TEST_F(Files, AReadOnlyOrWriteRefusingFileIsOpenedForReadingOnly) {
  write_file("F", "0123456789");
  struct Case {
    const char* what;
    bool read_only;
    host::Fault open_fault;
    std::vector<host::Access> asked;
  };
  using host::Access;
  const Case cases[] = {
      {"writable", false, host::Fault::none, {Access::read_write}},
      {"read-only", true, host::Fault::none, {Access::read_only}},
      {"on a read-only file system",
       false,
       host::Fault::read_only_fs,
       {Access::read_write, Access::write_only, Access::read_only}},
      {"in use",
       false,
       host::Fault::busy,
       {Access::read_write, Access::write_only, Access::read_only}},
  };
  for (const Case& c : cases) {
    ScriptedDisk scripted;
    if (c.read_only) scripted.read_only = "F";
    scripted.write_open_fault = c.open_fault;
    {
      const testing::InstalledHost installed({.disk = &scripted});
      open_binary("F", 1);
      EXPECT_EQ(read_at(1, 1, 10), "0123456789") << c.what;
      close_all();
    }
    EXPECT_EQ(scripted.asked, c.asked) << c.what;
  }
}

TEST_F(FilesDeathTest, AScriptedHostsFullDiskAndVanishedFilesEndTheRun) {
  const std::string full = " The disk is full.";
  const std::string many = " Too many files are open.";
  struct Case {
    const char* what;
    void (*script)(ScriptedDisk&);
    void (*run)();
    int error;
    const char* message;
    std::string line;                    // the player's line under the report; "": none
    std::string f_after = "0123456789";  // what F holds afterwards
  };
  const Case cases[] = {
      {"no room for a new file", [](ScriptedDisk& d) { d.create_fault = host::Fault::no_space; },
       [] { open_binary("NEW", 1); }, 67, "Too many files", full},
      {"full at a write", [](ScriptedDisk& d) { d.write_fault = host::Fault::no_space; },
       [] {
         open_binary("F", 1);
         write_at(1, 1, "ab");
       },
       61, "Disk full", full},
      {"size limit at a write", [](ScriptedDisk& d) { d.write_fault = host::Fault::too_large; },
       [] {
         open_binary("F", 1);
         write_at(1, 1, "ab");
       },
       61, "Disk full", full},
      {"a short write", [](ScriptedDisk& d) { d.short_writes = true; },
       [] {
         open_binary("F", 1);
         write_at(1, 20, "ab");
       },
       61, "Disk full", full, std::string("0123456789") + std::string(9, '\0') + "a"},
      {"full when the window is written out",
       [](ScriptedDisk& d) { d.write_fault = host::Fault::no_space; },
       [] {
         open_binary("F", 1);
         (void)read_at(1, 1);
         write_at(1, 2, "ab");
         close_all();
       },
       61, "Disk full", full},
      {"full when the window is written out at the end of the run",
       [](ScriptedDisk& d) { d.write_fault = host::Fault::no_space; },
       [] {
         open_binary("F", 1);
         (void)read_at(1, 1);
         write_at(1, 2, "ab");
         end_program();
       },
       61, "Disk full", full},
      {"a device failure at a write", [](ScriptedDisk& d) { d.write_fault = host::Fault::io; },
       [] {
         open_binary("F", 1);
         write_at(1, 1, "ab");
       },
       57, "Device I/O error", ""},
      {"refused for a write, F not marked read-only",
       [](ScriptedDisk& d) { d.write_fault = host::Fault::refused; },
       [] {
         open_binary("F", 1);
         write_at(1, 1, "ab");
       },
       75, "Path/File access error", ""},
      {"vanished after it was found", [](ScriptedDisk& d) { d.vanish_on_open = true; },
       [] { open_binary("F", 1); }, 76, "Path not found", ""},
      {"vanished while open", [](ScriptedDisk& d) { d.vanish_when_open = true; },
       [] { open_binary("F", 1); }, 75, "Path/File access error", ""},
      {"no more open files at an open",
       [](ScriptedDisk& d) { d.write_open_fault = host::Fault::no_handles; },
       [] { open_binary("F", 1); }, 67, "Too many files", many},
      {"no more open files for a new file",
       [](ScriptedDisk& d) { d.create_fault = host::Fault::no_handles; },
       [] { open_binary("NEW", 1); }, 67, "Too many files", many},
      {"no more open files to list the folder: never a missing name",
       [](ScriptedDisk& d) { d.list_fault = host::Fault::no_handles; }, [] { open_binary("f", 1); },
       67, "Too many files", many},
      {"held by another program",
       [](ScriptedDisk& d) { d.write_open_fault = host::Fault::sharing; },
       [] { open_binary("F", 1); }, 70, "Permission denied",
       " F is in use by another program: close the game and try again."},
  };
  for (const Case& c : cases) {
    write_file("F", "0123456789");
    testing::Snapshot before = testing::snapshot(base_);
    EXPECT_FATAL(
        {
          ScriptedDisk scripted;
          c.script(scripted);
          host::install({.disk = &scripted});
          c.run();
        },
        c.error,
        // The report's line, then the player's, and nothing after them.
        c.message + std::string(" in module [^\r]*\r\n") + c.line + (c.line.empty() ? "" : "\r\n") +
            "$")
        << c.what;
    testing::Snapshot after = testing::snapshot(base_);
    EXPECT_EQ(read_file("F"), c.f_after) << c.what;
    if (c.f_after != "0123456789") {  // F compared above; the rest as it was
      before.erase("root/F");
      after.erase("root/F");
    }
    EXPECT_EQ(after, before) << c.what;
  }
}

}  // namespace
}  // namespace owl
