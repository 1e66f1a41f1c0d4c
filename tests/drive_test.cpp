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
class Drive : public ::testing::TestWithParam<testing::PortableHost> {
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

TEST_P(Drive, FindsEachComponentWithoutRegardToCase) {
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

TEST_P(Drive, FollowsLinksOnlyWhileTheyStayInside) {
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

// The path of what a path leads to, with no link left in it: each link followed from the
// folder that really holds it, only while it stays inside.
TEST_P(Drive, ResolvesAPathToTheEntryItLeadsTo) {
  fs::create_directories("dir/deep");
  touch("dir/target");
  touch("target");  // what "alias/back" would name if ".." were taken from the typed path
  const std::pair<std::string, std::string> links[] = {
      {"inlink", "dir/target"},
      {"chain", "inlink"},
      {"dirlink", "dir"},
      {"dir/up", "../dir/target"},
      {"alias", "dir/deep"},
      {"dir/deep/back", "../target"},
      {"dir/home", ".."},
      {"outlink", "../secret.txt"},
      {"dir/deep/out", "../../.."},
      {"dangling", "missing"},
      {"loop", "loop"},
      {"abslink", (base_ / "root" / "dir" / "target").string()},
  };
  for (const auto& [from, to] : links) fs::create_symlink(to, from);
  struct Resolved {
    const char* path;
    host::Fault fault;
    const char* resolved;
  };
  using host::Fault;
  const Resolved cases[] = {
      {"", Fault::none, ""},
      {"dir/..", Fault::none, ""},
      {"dir/target", Fault::none, "dir/target"},
      {"dir", Fault::none, "dir"},
      {"inlink", Fault::none, "dir/target"},
      {"chain", Fault::none, "dir/target"},
      {"dirlink", Fault::none, "dir"},
      {"dirlink/target", Fault::none, "dir/target"},
      {"dir/up", Fault::none, "dir/target"},
      {"alias/back", Fault::none, "dir/target"},
      {"dir/home/inlink", Fault::none, "dir/target"},
      {"missing", Fault::missing, ""},
      {"dangling", Fault::missing, ""},
      {"dir/missing/x", Fault::missing, ""},
      {"target/x", Fault::not_folder, ""},
      {"../secret.txt", Fault::escapes, ""},
      {"dir/../../secret.txt", Fault::escapes, ""},
      {"outlink", Fault::escapes, ""},
      {"alias/out/secret.txt", Fault::escapes, ""},
      {"abslink", Fault::escapes, ""},  // absolute, though inside: refused as openat2 does
      {"loop", Fault::escapes, ""},
  };
  for (const Resolved& c : cases) {
    std::string resolved = "unchanged";
    EXPECT_EQ(host::disk().resolve_beneath(c.path, resolved), c.fault) << c.path;
    if (c.fault != Fault::none) {
      EXPECT_EQ(resolved, "unchanged") << c.path;
      continue;
    }
    EXPECT_EQ(resolved, c.resolved) << c.path;
    host::Facts led_to;
    host::Facts reached;
    ASSERT_EQ(host::disk().facts(c.path, led_to), Fault::none) << c.path;
    ASSERT_EQ(host::disk().entry_facts(resolved, reached), Fault::none) << c.path;
    EXPECT_NE(reached.kind, host::Kind::link) << c.path;
    EXPECT_TRUE(host::same_file(reached, led_to)) << c.path;
  }
}

// One limit of links for every way a path is walked: as many as the kernel's openat2 follows
// are followed, one more is refused, by the opener and the resolver alike.
TEST_P(Drive, TheLinkLimitIsOneForEveryWalk) {
  touch("end");
  constexpr int kernel_limit = 40;
  std::string previous = "end";
  for (int n = 1; n <= kernel_limit + 1; ++n) {
    const std::string name = "link" + std::to_string(n);
    fs::create_symlink(previous, name);
    previous = name;
  }
  for (const int n : {kernel_limit, kernel_limit + 1}) {
    const std::string path = "link" + std::to_string(n);
    const bool within = n <= kernel_limit;
    std::string resolved;
    EXPECT_EQ(host::disk().resolve_beneath(path, resolved),
              within ? host::Fault::none : host::Fault::escapes)
        << n;
    if (within) {
      EXPECT_EQ(resolved, "end");
    }
    const int fd = host::posix::open_beneath(path, O_RDONLY);
    EXPECT_EQ(fd >= 0, within) << n << " " << fd;
    if (fd >= 0) ::close(fd);
    host::Facts facts;
    EXPECT_EQ(host::disk().facts(path, facts), within ? host::Fault::none : host::Fault::escapes)
        << n;
  }
}

TEST_P(Drive, RootIsTheStartFolder) {
  const int root = host::posix::start_folder();
  ASSERT_GE(root, 0);
  EXPECT_EQ(host::posix::start_folder(), root);
  EXPECT_NE(::fcntl(root, F_GETFD) & FD_CLOEXEC, 0);
  struct stat a, b;
  ASSERT_EQ(::fstat(root, &a), 0);
  ASSERT_EQ(::stat((base_ / "root").c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
}

INSTANTIATE_TEST_SUITE_P(Hosts, Drive, ::testing::ValuesIn(testing::portable_hosts()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace owl::drive
