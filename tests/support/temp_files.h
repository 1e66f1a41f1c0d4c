// Real files for tests: whole-file reads and writes, a folder's snapshot, and a temporary
// folder that cleans up.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace owl::testing {

// All the bytes of the file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Replaces the file's bytes with these, creating it when needed.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Bytes of the size with no two neighbours alike, so that a write one byte off shows.
std::string varied_bytes(std::size_t size);

// Sets the modification time of the file (of a link itself, not its target).
void set_mtime(const std::filesystem::path& path, time_t seconds, long nanoseconds);

// Makes the change again and again until the file's change time moves from the one before it
// (a tick of the file system's clock at most), or a fatal failure stops it: a change within one
// tick is one that no check of the time can see.
void change_until_the_time_moves(const std::filesystem::path& file,
                                 const std::function<void()>& change);

// Every entry below the folder: kind and permission bits, inode, for a file its modification
// time, size and a digest of all its bytes, for a link its target. A folder's own time is
// left out: a temporary file made and removed again changes it.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::filesystem::path& top);

// Lets every user enter the folder and read it, the owner keeping all its rights: for a program
// that a test runs as the ordinary user.
void open_to_every_user(const std::filesystem::path& folder);

// A new folder under the system's temporary folder, removed with everything in it at the end
// (folders a test made unreadable or unwritable included).
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "owl_test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace owl::testing
