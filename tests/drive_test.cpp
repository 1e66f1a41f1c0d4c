#include "services/drive/drive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "services/drive/dos_name.h"
#include "services/host/host.h"
#include "services/host/posix/calls.h"
#include "services/host/posix/disk.h"
#include "tests/support/portable_calls.h"

namespace owl::drive {
namespace {

namespace fs = std::filesystem;

// A start folder "root" inside a scratch folder that also holds files outside the drive, on
// the fast host and on each portable one (without openat2, links are followed by hand).
class DriveTest : public ::testing::TestWithParam<testing::PortableHost> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/owl-drive-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    fs::create_directories(base_ / "root" / "dir");
    fs::create_directories(base_ / "outside");
    touch(base_ / "secret.txt");
    touch(base_ / "outside" / "x");
    old_cwd_ = fs::current_path();
    fs::current_path(base_ / "root");
    host::testing::forget_start_folder();
    host::posix::install_calls(&portable_);
  }
  void TearDown() override {
    host::posix::install_calls(nullptr);
    host::testing::forget_start_folder();
    fs::current_path(old_cwd_);
    fs::remove_all(base_);
  }
  static void touch(const fs::path& p) { std::ofstream(p) << "x"; }

  fs::path base_;
  fs::path old_cwd_;
  testing::PortableCalls portable_{GetParam().lacking};
};

struct Case {
  const char* name;
  int error;
  bool exists;
  const char* path;  // host path from the root
};

TEST_P(DriveTest, FindsEachComponentWithoutRegardToCase) {
  for (const char* f : {"abc", "ABC", "Mixed.Txt", "dir/Inner.dat", "longfilename.txt", "a b",
                        "\xC3\x89T\xC3\x89.TXT", "file"}) {
    touch(f);
  }
  const Case cases[] = {
      {"abc", 0, true, "abc"},              // the exact name wins
      {"ABC", 0, true, "ABC"},              //
      {"Abc", 0, true, "ABC"},              // else the first in byte order
      {"MIXED.TXT", 0, true, "Mixed.Txt"},  //
      {"C:\\Dir\\INNER.DAT", 0, true, "dir/Inner.dat"},
      {"/DIR/inner.dat", 0, true, "dir/Inner.dat"},
      {"\x90T\x90.txt", 0, true, "\xC3\x89T\xC3\x89.TXT"},   // CP437 byte as its UTF-8 form
      {"\x82T\x82.TXT", 0, false, "\xC3\xA9T\xC3\xA9.TXT"},  // no case folding beyond ASCII
      {"LONGFILENAME", 0, false, "LONGFILE"},                // a longer host name is out of reach
      {"New.Txt", 0, false, "New.Txt"},                      // to be created as typed
      {"dir\\New", 0, false, "dir/New"},
      {"NODIR\\X", 76, false, ""},
      {"FILE\\X", 76, false, ""},  // a file on the way is no folder
      {"DIR\\NODIR\\X", 76, false, ""},
  };
  for (const Case& c : cases) {
    const dos::Name name = dos::parse_name(c.name);
    ASSERT_EQ(name.error, 0) << c.name;
    const Place place = find(name);
    EXPECT_EQ(place.error, c.error) << c.name;
    if (c.error != 0) continue;
    EXPECT_EQ(place.exists, c.exists) << c.name;
    EXPECT_EQ(place.path, c.path) << c.name;
    EXPECT_EQ(place.path.substr(place.path.rfind('/') + 1), place.host_name) << c.name;
    const std::size_t slash = place.path.rfind('/');
    host::Facts folder;
    EXPECT_EQ(
        host::disk().facts(slash == std::string::npos ? "." : place.path.substr(0, slash), folder),
        host::Fault::none)
        << c.name;
    EXPECT_EQ(folder.kind, host::Kind::folder) << c.name;
  }
}

TEST_P(DriveTest, FollowsLinksOnlyWhileTheyStayInside) {
  touch("dir/target");
  const std::pair<std::string, std::string> links[] = {
      {"inlink", "dir/target"},
      {"dir/up", "../dir/target"},
      {"dirlink", "dir"},
      {"outlink", "../secret.txt"},
      {"abslink", (base_ / "secret.txt").string()},
      {"rootabs", (base_ / "root" / "dir" / "target").string()},  // absolute: refused too
      {"slashabs", "/dir/target"},  // absolute, though the root holds dir/target
      {"slashdir", "/dir"},
      {"outdir", "../outside"},
      {"dir/deep", "../../secret.txt"},
      {"dangling", "missing"},
      {"loop", "loop"},
  };
  for (const auto& [from, to] : links) fs::create_symlink(to, from);
  const Case cases[] = {
      {"INLINK", 0, true, "inlink"},
      {"DIR\\UP", 0, true, "dir/up"},
      {"DIRLINK\\TARGET", 0, true, "dirlink/target"},
      {"OUTLINK", 75, true, ""},
      {"ABSLINK", 75, true, ""},
      {"ROOTABS", 75, true, ""},
      {"SLASHABS", 75, true, ""},
      {"SLASHDIR\\TARGET", 75, false, ""},
      {"OUTDIR\\X", 75, false, ""},
      {"DIR\\DEEP", 75, true, ""},
      {"DANGLING", 75, true, ""},
      {"LOOP", 75, true, ""},
  };
  for (const Case& c : cases) {
    const Place place = find(dos::parse_name(c.name));
    EXPECT_EQ(place.error, c.error) << c.name;
    if (c.error == 0) {
      EXPECT_EQ(place.path, c.path) << c.name;
      const int fd = host::posix::open_beneath(place.path, O_RDONLY);
      EXPECT_GE(fd, 0) << c.name;
      if (fd >= 0) ::close(fd);
    }
  }
  // Opening a path that leaves through a link is refused by the opener itself too.
  for (const char* path : {"outlink", "dir/deep", "outdir/x", "../secret.txt", "abslink",
                           "slashabs", "slashdir/target"}) {
    const int fd = host::posix::open_beneath(path, O_RDONLY);
    EXPECT_LT(fd, 0) << path;
    if (fd >= 0) ::close(fd);
  }
  // Nothing outside was created or changed.
  EXPECT_EQ(fs::file_size(base_ / "secret.txt"), 1u);
  EXPECT_EQ(std::distance(fs::directory_iterator(base_ / "outside"), fs::directory_iterator()), 1);
}

TEST_P(DriveTest, RootIsTheStartFolder) {
  const int root = host::posix::start_folder();
  ASSERT_GE(root, 0);
  EXPECT_EQ(host::posix::start_folder(), root);
  EXPECT_NE(::fcntl(root, F_GETFD) & FD_CLOEXEC, 0);
  struct stat a, b;
  ASSERT_EQ(::fstat(root, &a), 0);
  ASSERT_EQ(::stat((base_ / "root").c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
}

INSTANTIATE_TEST_SUITE_P(Hosts, DriveTest, ::testing::ValuesIn(testing::portable_hosts()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace owl::drive
