// owlcmd as a real process in a temporary folder; the files are checked afterwards.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "interpreter/file_commands.h"
#include "services/drive/drive.h"
#include "services/host/host.h"
#include "services/host/posix/calls.h"
#include "services/host/posix/disk.h"
#include "tests/support/command_forms.h"
#include "tests/support/fake_host.h"
#include "tests/support/launch.h"
#include "tests/support/portable_calls.h"
#include "tests/support/sanitized.h"
#include "tests/support/scripted_disk.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_paths.h"

namespace owl {
namespace {

using testing::kSanitized;

namespace fs = std::filesystem;

using testing::finish;
using testing::Ran;
using testing::Started;

struct Host {
  rlim_t file_size_limit = RLIM_INFINITY;
  mode_t umask = 022;
  std::vector<std::string> wrapper;  // a program that runs owlcmd, with its arguments
  rlim_t open_files_limit = RLIM_INFINITY;
};

// Starts owlcmd with the arguments in the folder, in the host's conditions.
Started start_owlcmd(const fs::path& folder, const std::vector<std::string>& args,
                     const Host& host = {}) {
  testing::Launch launch;
  launch.argv = host.wrapper;
  launch.argv.push_back(testing::bin_path("owlcmd"));
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.cwd = folder;
  launch.umask = host.umask;
  launch.file_size_limit = host.file_size_limit;
  launch.open_files_limit = host.open_files_limit;
  return testing::start(launch);
}

Ran owlcmd(const fs::path& folder, const std::string& command, const Host& host = {}) {
  return finish(start_owlcmd(folder, {"/C", command}, host));
}

using owl::testing::read_file;
using owl::testing::write_file;

using owl::testing::ScriptedDisk;
using owl::testing::set_mtime;
using owl::testing::snapshot;

struct stat facts_of(const fs::path& path) {
  struct stat facts {};
  ::lstat(path.c_str(), &facts);
  return facts;
}

// A fresh folder "top" holding the start folder "drive" (where owlcmd runs) and a file
// outside it that no command may reach.
class Owlcmd : public ::testing::Test {
 protected:
  void SetUp() override {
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

  static std::string source_bytes() {
    std::string bytes;
    for (unsigned i = 0; i < 300'000; ++i) bytes += static_cast<char>((i * 7919u) >> 3);
    return bytes;
  }

  const testing::TempFolder temp_{"owlcmd_test"};
  const fs::path top_ = temp_.path();
  const fs::path drive_ = top_ / "drive";
};

TEST_F(Owlcmd, CopyMakesAWritableCompleteCopyWithTheSourcesTime) {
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
    EXPECT_EQ(copied.st_mode & 07777, ((original.st_mode & 0777) | 0200) & ~0022u) << c.command;
    EXPECT_EQ(copied.st_mtim.tv_sec, original.st_mtim.tv_sec) << c.command;
    EXPECT_EQ(copied.st_mtim.tv_nsec, original.st_mtim.tv_nsec) << c.command;
  }
  EXPECT_FALSE(fs::exists(drive_ / "nightvyr.exe"));
  EXPECT_EQ(read_file(drive_ / "VYR.EXE"), source_bytes());
  EXPECT_EQ(read_file(top_ / "OUTSIDE.TXT"), "outside");
}

TEST_F(Owlcmd, EraseRemovesOnlyTheNamedFile) {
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
TEST_F(Owlcmd, RefusedLinesTouchNothing) {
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

TEST_F(Owlcmd, ArgumentsWithoutSlashCAndATextGiveTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"/C"}, {"/K", "DEL VYR.EXE"}, {"DEL", "VYR.EXE"}};
  const auto before = snapshot(top_);
  for (const auto& args : cases) {
    const Ran ran = finish(start_owlcmd(drive_, args));
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.output, "Usage: owlcmd /C command\r\n");
  }
  EXPECT_EQ(snapshot(top_), before);
}

// The command text in each form a user types it (the same table runs under wine): the words
// after "/C" joined, one pair of quotes around the whole text dropped.
TEST_F(Owlcmd, TheCommandTextAsAUserTypesIt) {
  for (const testing::CommandForm& form : testing::command_forms()) {
    const Ran ran = finish(start_owlcmd(drive_, form.arguments));
    EXPECT_EQ(ran.status, form.status) << form.what;
    EXPECT_EQ(ran.output, form.output) << form.what;
    if (form.copied) {
      EXPECT_TRUE(read_file(drive_ / "VYR.BAK") == source_bytes()) << form.what;
    } else {
      EXPECT_FALSE(fs::exists(drive_ / "VYR.BAK")) << form.what;
    }
    fs::remove(drive_ / "VYR.BAK");
  }
}

TEST_F(Owlcmd, AFullDiskLeavesTheOldDestinationAndNoTemporaryFile) {
  const auto before = snapshot(top_);
  const Ran ran = owlcmd(drive_, "COPY VYR.EXE NIGHTVYR.EXE", Host{64 * 1024, 022, {}});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.output, "Insufficient disk space\r\n        0 file(s) copied\r\n");
  EXPECT_EQ(snapshot(top_), before);
}

// Out of open files at each step that needs one (the limit raised by one from the fewest that
// the program loads with, until the command gets through): each time the same report, nothing
// changed, never a missing file or a refusal of access. Below the fewest, the loader itself
// fails (127); how few that is depends on what the test runner leaves open.
TEST_F(Owlcmd, OutOfOpenFilesIsSaidAtEveryStep) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizers' runtime opens files of its own: short of descriptors, it "
                    "reports on itself";
  }
  struct Case {
    std::string command;
    std::string report;
  };
  write_file(drive_ / "SUB" / "OLD.EXE", "old");
  const Case cases[] = {
      {"COPY VYR.EXE NIGHTVYR.EXE", "Too many open files\r\n        0 file(s) copied\r\n"},
      {"COPY SUB\\UP.LNK SUB\\NEW.EXE", "Too many open files\r\n        0 file(s) copied\r\n"},
      {"COPY VYR.EXE SUB\\OLD.EXE", "Too many open files\r\n        0 file(s) copied\r\n"},
      {"ERASE SUB\\OLD.EXE", "Too many open files\r\n"},
  };
  for (const Case& c : cases) {  // in an order where each command that got through leaves the
                                 // next one's files
    const auto before = snapshot(top_);
    int refused = 0;
    rlim_t limit = 4;  // standard input, output and error, and one for the loader
    for (; limit < 32; ++limit) {
      Host host;
      host.open_files_limit = limit;
      const Ran ran = owlcmd(drive_, c.command, host);
      if (ran.status == 0) break;
      if (refused == 0 && ran.status == 127) continue;  // not loaded yet
      ++refused;
      EXPECT_EQ(ran.status, 1) << c.command << " with " << limit;
      EXPECT_EQ(ran.output, c.report) << c.command << " with " << limit;
      EXPECT_EQ(snapshot(top_), before) << c.command << " with " << limit;
    }
    EXPECT_LT(limit, 32u) << c.command << " never got through";
    EXPECT_GE(refused, 1) << c.command;
  }
}

// Whether the host makes anonymous files in the folder (O_TMPFILE).
bool anonymous_files_in(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// The process that holds a file of the folder open for writing (the copy under way: an
// anonymous file, or a temporary name), or -1.
pid_t copying_into(const fs::path& folder) {
  std::error_code error;
  for (const auto& process : fs::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", error)) {
      const std::string target = fs::read_symlink(fd.path(), error).string();
      if (target.starts_with(folder.string() + "/#") ||
          target.starts_with(folder.string() + "/.owlcmd.")) {
        return std::stoi(pid);
      }
    }
  }
  return -1;
}

// A copy stopped by a signal while its temporary file is open (held at its first fsync by
// strace, so the stop never comes too late): the old destination and the source stay as they
// were, and no file is left behind; with a named temporary file a SIGKILL leaves that one.
TEST_F(Owlcmd, AStoppedCopyLeavesTheFolderAsItWas) {
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace is not installed or cannot trace here";
  const bool anonymous = anonymous_files_in(drive_);
  const Host held{RLIM_INFINITY,
                  022,
                  {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                   "inject=fsync:delay_enter=300000:when=1"}};
  const auto before = snapshot(top_);
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    const Started started = start_owlcmd(drive_, {"/C", "COPY VYR.EXE NIGHTVYR.EXE"}, held);
    pid_t copier = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((copier = copying_into(drive_)) < 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (copier < 0) {
      finish(started);
      FAIL() << "the copy was never seen with its temporary file open";
    }
    ::kill(copier, signal_number);
    const Ran ran = finish(started);
    EXPECT_EQ(ran.status, 128 + signal_number);
    if (signal_number == SIGKILL && !anonymous) {
      for (const auto& entry : fs::directory_iterator(drive_)) {
        if (entry.path().filename().string().starts_with(".owlcmd.")) fs::remove(entry.path());
      }
    }
    EXPECT_EQ(snapshot(top_), before) << signal_number;
  }
}

// The copy's permission bits: the source's, never set-user, set-group or sticky, write for
// the owner added, the umask taken away; a replaced destination gets the same.
TEST_F(Owlcmd, TheCopyHasTheSourcesPermissionBits) {
  struct Case {
    mode_t source;
    mode_t umask;
    bool replacing;
    mode_t copy;
  };
  const Case cases[] = {
      {0600, 022, false, 0600}, {0755, 022, false, 0755}, {04755, 022, false, 0755},
      {07777, 0, false, 0777},  {0444, 022, false, 0644}, {0755, 077, false, 0700},
      {0600, 022, true, 0600},  {04755, 022, true, 0755}, {0640, 027, true, 0640},
  };
  for (const Case& c : cases) {
    write_file(drive_ / "SRC.EXE", "source");
    ASSERT_EQ(::chmod((drive_ / "SRC.EXE").c_str(), c.source), 0);
    fs::remove(drive_ / "DST.EXE");
    if (c.replacing) write_file(drive_ / "DST.EXE", "old");
    const Ran ran = owlcmd(drive_, "COPY SRC.EXE DST.EXE", Host{RLIM_INFINITY, c.umask, {}});
    EXPECT_EQ(ran.status, 0) << std::oct << c.source;
    EXPECT_EQ(read_file(drive_ / "DST.EXE"), "source");
    EXPECT_EQ(facts_of(drive_ / "DST.EXE").st_mode & 07777, c.copy)
        << std::oct << c.source << " umask " << c.umask;
  }
}

// A source of 64 MiB that holds two blocks of data: the copy has the same bytes and stays
// about as small on the disk, either way of moving the bytes.
TEST_F(Owlcmd, ASparseSourceGivesASparseCopy) {
  const fs::path sparse = drive_ / "SPARSE.EXE";
  const std::string block(4096, 'd');
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, block.data(), block.size(), 0), 4096);
    ASSERT_EQ(::pwrite(fd, block.data(), block.size(), off_t{32} << 20), 4096);
    ASSERT_EQ(::ftruncate(fd, off_t{64} << 20), 0);
    ::close(fd);
  }
  if (facts_of(sparse).st_blocks * 512 > (1 << 20)) GTEST_SKIP() << "no holes on this disk";
  std::string expected(std::size_t{64} << 20, '\0');
  expected.replace(0, 4096, block);
  expected.replace(std::size_t{32} << 20, 4096, block);

  const Ran ran = owlcmd(drive_, "COPY SPARSE.EXE SPARSE2.EXE");
  EXPECT_EQ(ran.status, 0);
  const int in = ::open(sparse.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open((drive_ / "SPARSE3.EXE").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  EXPECT_EQ(host::posix::copy_bytes(in, out, host::CopyWay::buffered), 0);
  ::close(in);
  ::close(out);
  for (const char* copy : {"SPARSE2.EXE", "SPARSE3.EXE"}) {
    EXPECT_TRUE(read_file(drive_ / copy) == expected) << copy;
    EXPECT_LE(facts_of(drive_ / copy).st_blocks * 512, 1 << 20) << copy;
  }
}

// ERASE removes a file or a link itself; anything else that is not a folder is refused.
TEST_F(Owlcmd, EraseRefusesWhatIsNeitherAFileNorALink) {
  ASSERT_EQ(::mkfifo((drive_ / "PIPE").c_str(), 0644), 0);
  std::vector<std::string> refused = {"PIPE"};
  if (::mknod((drive_ / "DEVICE").c_str(), S_IFCHR | 0644, ::makedev(1, 3)) == 0) {
    refused.push_back("DEVICE");  // only the superuser can make one
  }
  const auto before = snapshot(top_);
  for (const std::string& name : refused) {
    const Ran ran = owlcmd(drive_, "ERASE " + name);
    EXPECT_EQ(ran.status, 1) << name;
    EXPECT_EQ(ran.output, "Access denied\r\n") << name;
    EXPECT_EQ(snapshot(top_), before) << name;
  }
  fs::create_symlink("VYR.EXE", drive_ / "LINK.EXE");
  EXPECT_EQ(owlcmd(drive_, "ERASE LINK.EXE").status, 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(drive_ / "LINK.EXE")));
  EXPECT_EQ(read_file(drive_ / "VYR.EXE"), source_bytes());
}

// COPY onto a link that stays inside the start folder writes the file that the link names,
// through a chain of links and up a folder too; every link stays a link.
TEST_F(Owlcmd, CopyOntoALinkWritesTheFileItNames) {
  write_file(drive_ / "SUB" / "TARGET.EXE", "target");
  fs::create_symlink("SUB/TARGET.EXE", drive_ / "LINK.EXE");
  fs::create_symlink("LINK.EXE", drive_ / "CHAIN.EXE");
  fs::create_symlink("../NIGHTVYR.EXE", drive_ / "SUB" / "BACK.LNK");
  const std::pair<std::string, fs::path> cases[] = {
      {"COPY VYR.EXE LINK.EXE", drive_ / "SUB" / "TARGET.EXE"},
      {"COPY VYR.EXE CHAIN.EXE", drive_ / "SUB" / "TARGET.EXE"},
      {"COPY VYR.EXE SUB\\BACK.LNK", drive_ / "NIGHTVYR.EXE"},
  };
  for (const auto& [command, written] : cases) {
    write_file(written, "old");
    const Ran ran = owlcmd(drive_, command);
    EXPECT_EQ(ran.status, 0) << command;
    EXPECT_EQ(read_file(written), source_bytes()) << command;
    for (const fs::path& link :
         {drive_ / "LINK.EXE", drive_ / "CHAIN.EXE", drive_ / "SUB/BACK.LNK"}) {
      EXPECT_TRUE(fs::is_symlink(link)) << command << " " << link;
    }
  }
  EXPECT_EQ(fs::read_symlink(drive_ / "CHAIN.EXE"), "LINK.EXE");
}

// A link's ".." is the parent of the folder that really holds it, also when that folder was
// reached through a link to a folder deeper down: the file written is the one the link leads
// to, never the one its text names from where the typed path seems to be.
TEST_F(Owlcmd, CopyOntoALinkInALinkedFolderWritesTheFileItLeadsTo) {
  fs::create_directories(drive_ / "SUB" / "DEEP");
  fs::create_symlink("SUB/DEEP", drive_ / "DEEPLINK");
  fs::create_symlink("../TARGET.EXE", drive_ / "SUB" / "DEEP" / "BACK.LNK");
  write_file(drive_ / "SUB" / "TARGET.EXE", "target");
  write_file(drive_ / "TARGET.EXE", "not the one");
  const Ran ran = owlcmd(drive_, "COPY VYR.EXE DEEPLINK\\BACK.LNK");
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.output, "        1 file(s) copied\r\n");
  EXPECT_EQ(read_file(drive_ / "SUB" / "TARGET.EXE"), source_bytes());
  EXPECT_EQ(read_file(drive_ / "TARGET.EXE"), "not the one");
  EXPECT_EQ(fs::read_symlink(drive_ / "DEEPLINK"), "SUB/DEEP");
  EXPECT_EQ(fs::read_symlink(drive_ / "SUB" / "DEEP" / "BACK.LNK"), "../TARGET.EXE");
}

// The host calls of a copy that make it durable, in their order, as calls in front of the
// host's (or of a portable host's) record them: the bytes synced before the copy gets a name
// and replaces the destination, the folder synced after; and how the bytes were moved.
class RecordingCalls : public testing::PortableCalls {
 public:
  using PortableCalls::PortableCalls;
  int fsync_result = 0;
  std::vector<std::string> calls;
  bool moved_in_kernel = false;
  bool moved_through_buffer = false;
  int openat(int dir_fd, const char* path, int flags, mode_t mode) override {
    const int fd = PortableCalls::openat(dir_fd, path, flags, mode);
    if ((flags & O_TMPFILE) == O_TMPFILE) {
      if (fd >= 0) calls.emplace_back("open anonymous");
    } else if ((flags & O_CREAT) != 0) {
      calls.emplace_back("create named");
    }
    return fd;
  }
  int fsync(int fd) override {
    struct stat facts {};
    Calls::fstat(fd, &facts);
    calls.push_back(S_ISDIR(facts.st_mode) ? "sync folder"
                                           : "sync " + std::to_string(facts.st_size) + " bytes");
    return fsync_result != 0 ? fsync_result : Calls::fsync(fd);
  }
  int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) override {
    calls.emplace_back("link");
    return Calls::linkat(from_dir, from, to_dir, to, flags);
  }
  int renameat(int from_dir, const char* from, int to_dir, const char* to) override {
    calls.emplace_back("rename");
    return Calls::renameat(from_dir, from, to_dir, to);
  }
  int clone_file(int out, int in) override {
    const int cloned = PortableCalls::clone_file(out, in);
    moved_in_kernel = moved_in_kernel || cloned == 0;
    return cloned;
  }
  ssize_t copy_file_range(int in, off_t* in_at, int out, off_t* out_at,
                          std::size_t count) override {
    const ssize_t moved = PortableCalls::copy_file_range(in, in_at, out, out_at, count);
    moved_in_kernel = moved_in_kernel || moved > 0;
    return moved;
  }
  ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override {
    moved_through_buffer = true;
    return Calls::pwrite(fd, buffer, count, offset);
  }
};

// On the fast host and on each portable one: the same durable order, with a named temporary
// file where anonymous ones are lacking, and the bytes through a buffer where a copy in the
// kernel is lacking; a failing sync stops the copy with every file as it was.
class CopyOnEachHost : public Owlcmd,
                       public ::testing::WithParamInterface<testing::PortableHost> {};

TEST_P(CopyOnEachHost, ACopyIsDurableInItsOrder) {
  if (!anonymous_files_in(drive_)) GTEST_SKIP() << "no anonymous files on this disk";
  const testing::Lacking lacking = GetParam().lacking;
  const std::string size = std::to_string(source_bytes().size());
  const std::vector<std::string> anonymous = {"open anonymous", "sync " + size + " bytes", "link",
                                              "rename", "sync folder"};
  const std::vector<std::string> named = {"create named", "sync " + size + " bytes", "rename",
                                          "sync folder"};
  const fs::path old_cwd = fs::current_path();
  fs::current_path(drive_);
  for (const int fsync_result : {0, -EIO}) {
    const auto before = snapshot(top_);
    host::testing::forget_start_folder();
    RecordingCalls recording(lacking);
    recording.fsync_result = fsync_result;
    host::posix::install_calls(&recording);
    const Outcome outcome = copy_file(dos::parse_name("VYR.EXE"), "VYR.EXE",
                                      dos::parse_name("NIGHTVYR.EXE"), "NIGHTVYR.EXE");
    host::posix::install_calls(nullptr);
    host::testing::forget_start_folder();
    std::vector<std::string> calls = lacking.anonymous == 0 ? anonymous : named;
    if (fsync_result != 0) calls.resize(2);  // stopped at the sync of the bytes
    EXPECT_EQ(recording.calls, calls) << fsync_result;
    EXPECT_EQ(recording.moved_in_kernel, lacking.in_kernel == 0) << fsync_result;
    EXPECT_EQ(recording.moved_through_buffer, lacking.in_kernel != 0) << fsync_result;
    EXPECT_EQ(outcome.done, fsync_result == 0);
    if (fsync_result == 0) {
      EXPECT_EQ(read_file(drive_ / "NIGHTVYR.EXE"), source_bytes());
      EXPECT_EQ(facts_of(drive_ / "NIGHTVYR.EXE").st_mtim.tv_nsec, 123'456'789);
      write_file(drive_ / "NIGHTVYR.EXE", "old working copy");
    } else {
      EXPECT_EQ(outcome.lines,
                (std::vector<std::string>{"Copy failed - VYR.EXE", "        0 file(s) copied"}));
      EXPECT_EQ(snapshot(top_), before);
    }
  }
  fs::current_path(old_cwd);
}

// A copy stopped by a signal in the middle of its bytes or at their sync, in this process
// (the stop raised by the calls themselves, so it comes at that point and no other): the old
// destination and the source stay as they were, and no temporary file is left, anonymous or
// named.
class StoppingCalls : public testing::PortableCalls {
 public:
  StoppingCalls(testing::Lacking lacking, int signal_number, bool at_sync)
      : PortableCalls(lacking), signal_(signal_number), at_sync_(at_sync) {}
  ssize_t copy_file_range(int in, off_t* in_at, int out, off_t* out_at,
                          std::size_t count) override {
    const ssize_t moved = PortableCalls::copy_file_range(in, in_at, out, out_at, count);
    if (moved > 0 && !at_sync_) ::raise(signal_);
    return moved;
  }
  ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override {
    const ssize_t put = Calls::pwrite(fd, buffer, count, offset);
    if (!at_sync_) ::raise(signal_);
    return put;
  }
  int fsync(int fd) override {
    if (at_sync_) ::raise(signal_);
    return Calls::fsync(fd);
  }

 private:
  int signal_;
  bool at_sync_;
};

TEST_P(CopyOnEachHost, AStoppedCopyLeavesTheFolderAsItWas) {
  const testing::Lacking lacking = GetParam().lacking;
  const auto before = snapshot(top_);
  const fs::path old_cwd = fs::current_path();
  fs::current_path(drive_);
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    for (const bool at_sync : {false, true}) {
      host::testing::forget_start_folder();
      EXPECT_EXIT(
          {
            StoppingCalls stopping(lacking, signal_number, at_sync);
            host::posix::install_calls(&stopping);
            copy_file(dos::parse_name("VYR.EXE"), "VYR.EXE", dos::parse_name("NIGHTVYR.EXE"),
                      "NIGHTVYR.EXE");
            std::exit(0);  // never reached: the stop came
          },
          ::testing::KilledBySignal(signal_number), "")
          << signal_number << (at_sync ? " at the sync" : " in the bytes");
      EXPECT_EQ(snapshot(top_), before)
          << signal_number << (at_sync ? " at the sync" : " in the bytes");
    }
  }
  host::testing::forget_start_folder();
  fs::current_path(old_cwd);
}

// Calls that fail the copy in the middle of its bytes: the first transfer of the chosen kind
// (the kernel's copy or our buffer's write, or the buffer's read) really moves only half of
// what it was given, the next answers the fault (0: takes nothing). The disk has no shared
// extents, so that the bytes are moved at all.
class FailingCalls : public testing::PortableCalls {
 public:
  enum class At { write, read };
  FailingCalls(testing::Lacking lacking, At at, ssize_t answer)
      : PortableCalls(lacking), in_kernel_(lacking.in_kernel == 0), at_(at), answer_(answer) {}
  bool failed = false;  // the fault was given
  int clone_file(int, int) override { return -EOPNOTSUPP; }
  ssize_t copy_file_range(int in, off_t* in_at, int out, off_t* out_at,
                          std::size_t count) override {
    if (!in_kernel_ || at_ != At::write) {
      return PortableCalls::copy_file_range(in, in_at, out, out_at, count);
    }
    return transfer(count, [&](std::size_t n) {
      return PortableCalls::copy_file_range(in, in_at, out, out_at, n);
    });
  }
  ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override {
    if (at_ != At::write) return Calls::pwrite(fd, buffer, count, offset);
    return transfer(count, [&](std::size_t n) { return Calls::pwrite(fd, buffer, n, offset); });
  }
  ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override {
    if (at_ != At::read) return Calls::pread(fd, buffer, count, offset);
    return transfer(count, [&](std::size_t n) { return Calls::pread(fd, buffer, n, offset); });
  }

 private:
  template <typename Call>
  ssize_t transfer(std::size_t count, Call call) {
    if (transfers_++ == 0) return call(count / 2);
    failed = true;
    return answer_;
  }
  bool in_kernel_;
  At at_;
  ssize_t answer_;
  int transfers_ = 0;
};

// A fault in the middle of a copy's bytes (a failing disk, a full one, a write that takes
// part and then nothing): the host's fault at the transfer, owlcmd's report, and every file as
// it was, the old destination kept and no temporary file left, anonymous or named.
TEST_P(CopyOnEachHost, AFaultInTheMiddleOfTheBytesLeavesEverythingAsItWas) {
  using At = FailingCalls::At;
  using host::Fault;
  const testing::Lacking lacking = GetParam().lacking;
  const bool in_kernel = lacking.in_kernel == 0;
  struct Case {
    const char* what;
    At at;
    ssize_t answer;
    bool buffer_only;  // the kernel's copy answers 0 only at the source's end, never as full
    Fault fault;
    std::string report;
  };
  const Case cases[] = {
      {"device fails while writing", At::write, -EIO, false, Fault::io, "Copy failed - VYR.EXE"},
      {"disk full while writing", At::write, -ENOSPC, false, Fault::no_space,
       "Insufficient disk space"},
      {"quota reached while writing", At::write, -EDQUOT, false, Fault::no_space,
       "Insufficient disk space"},
      {"a short write, then nothing taken", At::write, 0, true, Fault::no_space,
       "Insufficient disk space"},
      {"device fails while reading", At::read, -EIO, true, Fault::io, "Copy failed - VYR.EXE"},
  };
  const auto before = snapshot(top_);
  const fs::path old_cwd = fs::current_path();
  fs::current_path(drive_);
  for (const Case& c : cases) {
    if (c.buffer_only && in_kernel) continue;
    for (const bool through_owlcmd : {false, true}) {
      const std::string what =
          std::string(c.what) + (through_owlcmd ? ", by COPY" : ", by the host");
      host::testing::forget_start_folder();
      FailingCalls failing(lacking, c.at, c.answer);
      host::posix::install_calls(&failing);
      if (through_owlcmd) {
        const Outcome outcome = copy_file(dos::parse_name("VYR.EXE"), "VYR.EXE",
                                          dos::parse_name("NIGHTVYR.EXE"), "NIGHTVYR.EXE");
        EXPECT_FALSE(outcome.done) << what;
        EXPECT_EQ(outcome.lines, (std::vector<std::string>{c.report, "        0 file(s) copied"}))
            << what;
      } else {
        host::Disk& disk = *host::real().disk;
        host::Handle source{};
        ASSERT_EQ(disk.open("VYR.EXE", host::Access::read_only, source), Fault::none) << what;
        const host::CopyResult copied =
            disk.replace_with_copy(source, "NIGHTVYR.EXE", host::CopyWay::best);
        disk.close(source);
        EXPECT_EQ(copied.fault, c.fault) << what;
        EXPECT_EQ(copied.stage, host::CopyStage::transfer) << what;
      }
      host::posix::install_calls(nullptr);
      EXPECT_TRUE(failing.failed) << what << ": the fault was never reached";
      EXPECT_EQ(snapshot(top_), before) << what;
    }
  }
  host::testing::forget_start_folder();
  fs::current_path(old_cwd);
}

INSTANTIATE_TEST_SUITE_P(Hosts, CopyOnEachHost, ::testing::ValuesIn(testing::portable_hosts()),
                         [](const auto& param_info) { return param_info.param.name; });

// A disk that fails on script in front of the real one: the replacing copy stopped where and
// why, an entry the host calls read-only, an entry that vanished after it was found.
// COPY and ERASE met by a full disk, a read-only entry, a vanished file, a file in use or no
// more open files on a fake host: the report of each, and nothing on the disk changed.
TEST_F(Owlcmd, AFakeHostsFaultsGiveTheirReportsAndChangeNothing) {
  using host::CopyStage;
  using host::Fault;
  struct Case {
    const char* what;
    host::CopyResult copy;
    std::string read_only;
    std::string vanished;
    Fault remove_fault;
    bool erase;  // ERASE NIGHTVYR.EXE, else COPY VYR.EXE NIGHTVYR.EXE
    std::string report;
    Fault open_fault = Fault::none;
  };
  const std::string failed = "Copy failed - VYR.EXE";
  const Case cases[] = {
      {"full at the start",
       {Fault::no_space, CopyStage::start},
       "",
       "",
       {},
       false,
       "Insufficient disk space"},
      {"refused at the start",
       {Fault::refused, CopyStage::start},
       "",
       "",
       {},
       false,
       "Access denied"},
      {"full while moving",
       {Fault::no_space, CopyStage::transfer},
       "",
       "",
       {},
       false,
       "Insufficient disk space"},
      {"size limit",
       {Fault::too_large, CopyStage::transfer},
       "",
       "",
       {},
       false,
       "Insufficient disk space"},
      {"device while moving", {Fault::io, CopyStage::transfer}, "", "", {}, false, failed},
      {"full at the end",
       {Fault::no_space, CopyStage::finish},
       "",
       "",
       {},
       false,
       "Insufficient disk space"},
      {"device at the end", {Fault::io, CopyStage::finish}, "", "", {}, false, failed},
      {"refused at the end",
       {Fault::refused, CopyStage::finish},
       "",
       "",
       {},
       false,
       "Access denied"},
      {"read-only destination", {}, "NIGHTVYR.EXE", "", {}, false, "Access denied"},
      {"vanished source", {}, "", "VYR.EXE", {}, false, "File not found - VYR.EXE"},
      {"erase read-only", {}, "NIGHTVYR.EXE", "", {}, true, "Access denied"},
      {"erase vanished", {}, "", "NIGHTVYR.EXE", {}, true, "File not found"},
      {"erase refused", {}, "", "", Fault::read_only_fs, true, "Access denied"},
      {"source in use", {}, "", "", {}, false, "Sharing violation - VYR.EXE", Fault::sharing},
      {"no more open files for the source",
       {},
       "",
       "",
       {},
       false,
       "Too many open files",
       Fault::no_handles},
      {"no more open files while copying",
       {Fault::no_handles, CopyStage::start},
       "",
       "",
       {},
       false,
       "Too many open files"},
      // A file another program holds is in use, for the erase and the copy's rename alike.
      {"erase in use", {}, "", "", Fault::sharing, true, "Sharing violation - NIGHTVYR.EXE"},
      {"destination in use at the end",
       {Fault::sharing, CopyStage::finish},
       "",
       "",
       {},
       false,
       "Sharing violation - NIGHTVYR.EXE"},
      {"erase with no more open files", {}, "", "", Fault::no_handles, true, "Too many open files"},
  };
  const fs::path old_cwd = fs::current_path();
  fs::current_path(drive_);
  host::testing::forget_start_folder();
  const auto before = snapshot(top_);
  for (const Case& c : cases) {
    ScriptedDisk scripted;
    scripted.copy = c.copy;
    scripted.read_only = c.read_only;
    scripted.vanished = c.vanished;
    scripted.remove_fault = c.remove_fault;
    scripted.open_fault = c.open_fault;
    Outcome outcome;
    {
      const testing::InstalledHost installed({.disk = &scripted});
      outcome = c.erase ? erase_file(dos::parse_name("NIGHTVYR.EXE"), "NIGHTVYR.EXE")
                        : copy_file(dos::parse_name("VYR.EXE"), "VYR.EXE",
                                    dos::parse_name("NIGHTVYR.EXE"), "NIGHTVYR.EXE");
    }
    EXPECT_FALSE(outcome.done) << c.what;
    std::vector<std::string> expected{c.report};
    if (!c.erase) expected.emplace_back("        0 file(s) copied");
    EXPECT_EQ(outcome.lines, expected) << c.what;
    EXPECT_EQ(snapshot(top_), before) << c.what;
  }
  host::testing::forget_start_folder();
  fs::current_path(old_cwd);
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
    for (const host::CopyWay way : {host::CopyWay::best, host::CopyWay::buffered}) {
      const int in = ::open((folder / "in").c_str(), O_RDONLY | O_CLOEXEC);
      const int out =
          ::open((folder / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      EXPECT_EQ(host::posix::copy_bytes(in, out, way), 0);
      ::close(in);
      ::close(out);
      EXPECT_TRUE(read_file(folder / "out") == bytes) << size;
    }
  }
}

}  // namespace
}  // namespace owl
