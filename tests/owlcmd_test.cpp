// owlcmd as a real process in a temporary folder; the files are checked afterwards.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "interpreter/file_commands.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_paths.h"

namespace owl {
namespace {

namespace fs = std::filesystem;

struct Started {
  pid_t pid = -1;
  int output_fd = -1;
};

// Starts owlcmd with the arguments in the folder, under a file-size limit when one is given.
Started start_owlcmd(const fs::path& folder, const std::vector<std::string>& args,
                     rlim_t file_size_limit = RLIM_INFINITY) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  const std::string program = testing::bin_path("owlcmd");
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::umask(022);
    if (::chdir(folder.c_str()) != 0) ::_exit(99);
    const rlimit limit{file_size_limit, file_size_limit};
    if (file_size_limit != RLIM_INFINITY) ::setrlimit(RLIMIT_FSIZE, &limit);
    ::execv(argv[0], argv.data());
    ::_exit(98);
  }
  ::close(fds[1]);
  return {pid, fds[0]};
}

struct Ran {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string output;
};

Ran finish(const Started& started) {
  Ran ran;
  char buffer[4096];
  for (ssize_t got; (got = ::read(started.output_fd, buffer, sizeof buffer)) > 0;) {
    ran.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(started.output_fd);
  int status = 0;
  ::waitpid(started.pid, &status, 0);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ran;
}

Ran owlcmd(const fs::path& folder, const std::string& command,
           rlim_t file_size_limit = RLIM_INFINITY) {
  return finish(start_owlcmd(folder, {"/C", command}, file_size_limit));
}

using owl::testing::read_file;
using owl::testing::write_file;

void set_mtime(const fs::path& path, time_t seconds, long nanoseconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct stat facts_of(const fs::path& path) {
  struct stat facts {};
  ::lstat(path.c_str(), &facts);
  return facts;
}

// Every entry under a folder: its kind, mode, identity, and for a file its time and bytes
// (or a link's target). A folder's own time is left out: a temporary file made and removed
// again changes it.
std::map<std::string, std::string> snapshot(const fs::path& top) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    const struct stat facts = facts_of(entry.path());
    std::string state = std::to_string(facts.st_mode) + " " + std::to_string(facts.st_ino);
    if (S_ISREG(facts.st_mode)) {
      const std::string bytes = read_file(entry.path());
      state += " " + std::to_string(facts.st_mtim.tv_sec) + "." +
               std::to_string(facts.st_mtim.tv_nsec) + " " + std::to_string(bytes.size()) +
               " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
    }
    if (S_ISLNK(facts.st_mode)) state += " -> " + fs::read_symlink(entry.path()).string();
    entries[fs::relative(entry.path(), top).string()] = state;
  }
  return entries;
}

// A fresh folder "top" holding the start folder "drive" (where owlcmd runs) and a file
// outside it that no command may reach.
class OwlcmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/owlcmd_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    top_ = pattern;
    drive_ = top_ / "drive";
    fs::create_directories(drive_ / "SUB");
    write_file(top_ / "OUTSIDE.TXT", "outside");
    write_file(drive_ / "VYR.EXE", source_bytes());
    set_mtime(drive_ / "VYR.EXE", 1'000'000'000, 123'456'789);
    write_file(drive_ / "NIGHTVYR.EXE", "old working copy");
    write_file(drive_ / "RO.EXE", "read only");
    fs::permissions(drive_ / "RO.EXE", fs::perms::owner_read | fs::perms::group_read);
    fs::create_hard_link(drive_ / "VYR.EXE", drive_ / "HARD.EXE");
    fs::create_symlink("../OUTSIDE.TXT", drive_ / "ESCAPE.LNK");
    fs::create_symlink("../VYR.EXE", drive_ / "SUB" / "UP.LNK");
  }
  void TearDown() override {
    fs::permissions(drive_ / "RO.EXE", fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(top_);
  }

  static std::string source_bytes() {
    std::string bytes;
    for (unsigned i = 0; i < 300'000; ++i) bytes += static_cast<char>((i * 7919u) >> 3);
    return bytes;
  }

  fs::path top_;
  fs::path drive_;
};

TEST_F(OwlcmdTest, CopyMakesAWritableCompleteCopyWithTheSourcesTime) {
  struct Case {
    std::string command;
    std::string copy;  // host path below the start folder
  };
  const Case cases[] = {
      {"COPY VYR.EXE DAWNVYR.EXE", "DAWNVYR.EXE"},
      {"copy vyr.exe nightvyr.exe", "NIGHTVYR.EXE"},  // replaces the existing host file
      {"Copy \\Vyr.Exe sub/Dusk.exe", "SUB/Dusk.exe"},
      {"COPY C:SUB\\UP.LNK C:\\SUB\\..\\LINKED.EXE", "LINKED.EXE"},
      {"COPY RO.EXE /ROCOPY.EXE", "ROCOPY.EXE"},
  };
  for (const Case& c : cases) {
    const fs::path source =
        c.command.find("RO.EXE") != std::string::npos ? drive_ / "RO.EXE" : drive_ / "VYR.EXE";
    const Ran ran = owlcmd(drive_, c.command);
    EXPECT_EQ(ran.status, 0) << c.command;
    EXPECT_EQ(ran.output, "        1 file(s) copied\r\n") << c.command;
    const fs::path copy = drive_ / c.copy;
    EXPECT_EQ(read_file(copy), read_file(source)) << c.command;
    const struct stat copied = facts_of(copy);
    const struct stat original = facts_of(source);
    EXPECT_TRUE(S_ISREG(copied.st_mode)) << c.command;
    EXPECT_EQ(copied.st_mode & 0777, 0644u) << c.command;
    EXPECT_EQ(copied.st_mtim.tv_sec, original.st_mtim.tv_sec) << c.command;
    EXPECT_EQ(copied.st_mtim.tv_nsec, original.st_mtim.tv_nsec) << c.command;
  }
  EXPECT_FALSE(fs::exists(drive_ / "nightvyr.exe"));
  EXPECT_EQ(read_file(drive_ / "VYR.EXE"), source_bytes());
  EXPECT_EQ(read_file(top_ / "OUTSIDE.TXT"), "outside");
}

TEST_F(OwlcmdTest, EraseRemovesOnlyTheNamedFile) {
  for (const char* command : {"ERASE nightvyr.exe", "del \\sub\\up.lnk", "DEL C:Hard.Exe"}) {
    const Ran ran = owlcmd(drive_, command);
    EXPECT_EQ(ran.status, 0) << command;
    EXPECT_EQ(ran.output, "") << command;
  }
  EXPECT_FALSE(fs::exists(drive_ / "NIGHTVYR.EXE"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(drive_ / "SUB" / "UP.LNK")));
  EXPECT_FALSE(fs::exists(drive_ / "HARD.EXE"));
  EXPECT_EQ(read_file(drive_ / "VYR.EXE"), source_bytes());
}

// Each refused line leaves every file, inside and outside the start folder, as it was, and
// no temporary file behind.
TEST_F(OwlcmdTest, RefusedLinesTouchNothing) {
  const std::string none = "        0 file(s) copied\r\n";
  const std::pair<std::string, std::string> cases[] = {
      {"COPY MISSING.EXE B.EXE", "File not found - MISSING.EXE\r\n" + none},
      {"COPY SUB B.EXE", "File not found - SUB\r\n" + none},
      {"COPY NOPE\\X.EXE B.EXE", "File not found - NOPE\\X.EXE\r\n" + none},
      {"COPY ESCAPE.LNK B.EXE", "File not found - ESCAPE.LNK\r\n" + none},
      {"COPY VYR.EXE vyr.exe", "File cannot be copied onto itself\r\n" + none},
      {"COPY VYR.EXE \\SUB\\..\\HARD.EXE", "File cannot be copied onto itself\r\n" + none},
      {"COPY VYR.EXE SUB\\UP.LNK", "File cannot be copied onto itself\r\n" + none},
      {"COPY VYR.EXE ro.exe", "Access denied\r\n" + none},
      {"COPY VYR.EXE ESCAPE.LNK", "Access denied\r\n" + none},
      {"COPY VYR.EXE sub", "Destination is a directory - sub\r\n" + none},
      {"COPY VYR.EXE NOPE\\X.EXE", "Path not found - NOPE\\X.EXE\r\n" + none},
      {"COPY VYR.EXE", "Required parameter missing\r\n"},
      {"COPY", "Required parameter missing\r\n"},
      {"COPY VYR.EXE A.EXE B.EXE", "Too many parameters - B.EXE\r\n"},
      {"COPY *.EXE B.EXE", "Wildcards not allowed - *.EXE\r\n"},
      {"COPY VYR.EXE ..\\OUTSIDE.TXT", "Invalid file name - ..\\OUTSIDE.TXT\r\n"},
      {"COPY VYR.EXE /../OUTSIDE.TXT", "Invalid file name - /../OUTSIDE.TXT\r\n"},
      {"COPY VYR.EXE C:\\..\\OUTSIDE.TXT", "Invalid file name - C:\\..\\OUTSIDE.TXT\r\n"},
      {"COPY VYR.EXE SUB\\..\\..\\..\\OUTSIDE.TXT",
       "Invalid file name - SUB\\..\\..\\..\\OUTSIDE.TXT\r\n"},
      {"COPY ..\\OUTSIDE.TXT X.TXT", "Invalid file name - ..\\OUTSIDE.TXT\r\n"},
      {"COPY VYR.EXE D:X.EXE", "No such drive - D:X.EXE\r\n"},
      {"COPY VYR.EXE COM1:", "Invalid file name - COM1:\r\n"},
      {"XCOPY VYR.EXE X.EXE", "Bad command or file name\r\n"},
      {"ERASE MISSING.EXE", "File not found\r\n"},
      {"ERASE NOPE\\X.EXE", "File not found\r\n"},
      {"ERASE ro.exe", "Access denied\r\n"},
      {"ERASE SUB", "Cannot erase a directory - SUB\r\n"},
      {"DEL ..\\OUTSIDE.TXT", "Invalid file name - ..\\OUTSIDE.TXT\r\n"},
      {"DEL C:\\..\\OUTSIDE.TXT", "Invalid file name - C:\\..\\OUTSIDE.TXT\r\n"},
      {"DEL VYR.EXE NIGHTVYR.EXE", "Too many parameters - NIGHTVYR.EXE\r\n"},
      {"DEL *.*", "Wildcards not allowed - *.*\r\n"},
      {"DEL", "Required parameter missing\r\n"},
  };
  const auto before = snapshot(top_);
  for (const auto& [command, output] : cases) {
    const Ran ran = owlcmd(drive_, command);
    EXPECT_EQ(ran.status, 1) << command;
    EXPECT_EQ(ran.output, output) << command;
    EXPECT_EQ(snapshot(top_), before) << command;
  }
}

TEST_F(OwlcmdTest, ArgumentsOtherThanSlashCAndOneTextGiveTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"/C"}, {"/K", "DEL VYR.EXE"}, {"DEL", "VYR.EXE"}, {"/C", "DEL", "VYR.EXE"}};
  const auto before = snapshot(top_);
  for (const auto& args : cases) {
    const Ran ran = finish(start_owlcmd(drive_, args));
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.output, "Usage: owlcmd /C command\r\n");
  }
  EXPECT_EQ(snapshot(top_), before);
}

TEST_F(OwlcmdTest, AFullDiskLeavesTheOldDestinationAndNoTemporaryFile) {
  const auto before = snapshot(top_);
  const Ran ran = owlcmd(drive_, "COPY VYR.EXE NIGHTVYR.EXE", 64 * 1024);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.output, "Insufficient disk space\r\n        0 file(s) copied\r\n");
  EXPECT_EQ(snapshot(top_), before);
}

// A copy stopped by a signal in the middle: the old destination and the source stay as they
// were; a signal that can be caught also takes the temporary file away.
TEST_F(OwlcmdTest, AStoppedCopyLeavesTheDestinationAsItWas) {
  // Far too large to be copied before the signal comes: the copy is seen under way first.
  const fs::path big = drive_ / "BIG.EXE";
  write_file(big, "head");
  fs::resize_file(big, std::uintmax_t{16} << 30);
  const struct stat big_before = facts_of(big);
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    const Started started = start_owlcmd(drive_, {"/C", "COPY BIG.EXE NIGHTVYR.EXE"});
    bool copying = false;
    while (!copying) {
      for (const auto& entry : fs::directory_iterator(drive_)) {
        if (entry.path().filename().string().starts_with(".") && facts_of(entry).st_size > 0) {
          copying = true;
        }
      }
      if (!copying) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(started.pid, signal_number);
    const Ran ran = finish(started);
    EXPECT_EQ(ran.status, 128 + signal_number);
    EXPECT_EQ(read_file(drive_ / "NIGHTVYR.EXE"), "old working copy");
    const struct stat big_after = facts_of(big);
    EXPECT_EQ(big_after.st_size, big_before.st_size);
    EXPECT_EQ(big_after.st_mtim.tv_nsec, big_before.st_mtim.tv_nsec);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(drive_)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".")) left.push_back(name);
    }
    if (signal_number == SIGKILL) {
      for (const std::string& name : left) fs::remove(drive_ / name);  // cannot be caught
    } else {
      EXPECT_TRUE(left.empty()) << signal_number;
    }
  }
  std::ifstream in(big, std::ios::binary);
  char head[4];
  in.read(head, 4);
  EXPECT_EQ(std::string(head, 4), "head");
}

// Both ways of moving the bytes, at the sizes around the buffer's.
TEST(CopyBytes, CopiesEveryByteEitherWay) {
  const owl::testing::TempFolder temp("copy_bytes");
  const fs::path& folder = temp.path();
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{(1 << 20) - 1},
                                 std::size_t{1 << 20}, std::size_t{(3 << 20) + 5}}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 4099);
    write_file(folder / "in", bytes);
    for (const CopyWay way : {CopyWay::best, CopyWay::buffered}) {
      const int in = ::open((folder / "in").c_str(), O_RDONLY | O_CLOEXEC);
      const int out =
          ::open((folder / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      EXPECT_EQ(copy_bytes(in, out, way), 0);
      ::close(in);
      ::close(out);
      EXPECT_TRUE(read_file(folder / "out") == bytes) << size;
    }
  }
}

}  // namespace
}  // namespace owl
