// What the fault tests share: programs run as real processes (input, user, file-size limit,
// environment), a whole-folder snapshot to compare byte for byte, and a small real file
// system that fills up.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "tests/support/gate.h"
#include "tests/support/launch.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_paths.h"

namespace owl::faults {

namespace fs = std::filesystem;

using testing::read_file;
using testing::write_file;

using testing::set_mtime;
using testing::Snapshot;
using testing::snapshot;

// A temporary folder open to every user, so that a program run as an ordinary user can reach
// what lies inside.
class TempFolder : public testing::TempFolder {
 public:
  TempFolder() : testing::TempFolder("owl_faults") { testing::open_to_every_user(path()); }
};

// A tmpfs of the given size mounted on a new folder: a real file system that fills up.
// Mounting needs privilege; without it, mounted() is false and the test skips.
class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes) {
    std::string pattern = (fs::temp_directory_path() / "owl_small_disk-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("owl_small_disk", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                       options.c_str()) == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    ::rmdir(path_.c_str());
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

  // Free blocks of the file system and their size.
  std::uint64_t free_blocks() const {
    struct statvfs facts {};
    ::statvfs(path_.c_str(), &facts);
    return facts.f_bavail;
  }
  std::uint64_t block_size() const {
    struct statvfs facts {};
    ::statvfs(path_.c_str(), &facts);
    return facts.f_bsize;
  }
  // Writes a file of real (not sparse) bytes that leaves exactly `left` blocks free.
  void fill_leaving(const std::string& name, std::uint64_t left) const {
    const std::uint64_t blocks = free_blocks();
    ASSERT_GT(blocks, left);
    write_file(path_ / name, std::string((blocks - left) * block_size(), 'f'));
    ASSERT_EQ(free_blocks(), left);
  }

 private:
  fs::path path_;
  bool mounted_ = false;
  std::string why_;
};

#define OWL_NEED_MOUNT(disk) \
  if (!(disk).mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << (disk).why()

using testing::finish;
using testing::Launch;
using testing::Ran;
using testing::run;
using testing::start;
using testing::Started;
using testing::wait_for_count;
using testing::wait_for_output;

// A stream-mode run of a program in a folder with scripted keys.
inline Launch scripted(const std::string& program, const fs::path& cwd, std::string input) {
  Launch launch;
  launch.argv = {testing::bin_path(program)};
  launch.cwd = cwd;
  launch.input = std::move(input);
  return launch;
}

// The same run, with the gated interpreter as its command interpreter.
inline Launch gated(const testing::Gate& gate, const std::string& program, const fs::path& cwd,
                    std::string input) {
  Launch launch = scripted(program, cwd, std::move(input));
  for (const auto& [name, value] : gate.environment()) launch.env[name] = value;
  return launch;
}

// A demo folder as owldemo makes it (VYR.EXE and NITE.FIL), at a path that does not exist yet.
inline void make_demo(const fs::path& folder) {
  Launch launch;
  launch.argv = {testing::bin_path("owldemo"), "owlpatch", folder.string()};
  launch.cwd = folder.parent_path();
  const Ran ran = run(launch);
  ASSERT_EQ(ran.status, 0) << ran.output;
}

// A career file's bytes: the header byte 0x42, then 'c' to the size.
inline std::string career_bytes(std::size_t size) {
  std::string career(size, 'c');
  career[0] = 0x42;
  return career;
}

// Whether the text holds the piece.
inline bool has(const std::string& text, std::string_view piece) {
  return text.find(piece) != std::string::npos;
}

}  // namespace owl::faults
