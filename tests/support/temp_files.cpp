#include "tests/support/temp_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

namespace owl::testing {

namespace fs = std::filesystem;

std::string varied_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  // Neighbours differ by 7 modulo 251: 3, 10, 17 and so on, with index 35 giving 248 and 36 giving
  // 4. The pattern repeats every 251 bytes, so a shift by a 4096-byte block shows too.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 251);
  return bytes;
}

void set_mtime(const fs::path& path, time_t seconds, long nanoseconds) {
  // The access time comes first and is left as it is.
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void change_until_the_time_moves(const fs::path& file, const std::function<void()>& change) {
  const auto change_time = [&] {
    struct stat facts {};
    if (::stat(file.c_str(), &facts) != 0) return std::pair<long, long>{-1, -1};
    return std::pair<long, long>{facts.st_ctim.tv_sec, facts.st_ctim.tv_nsec};
  };
  const auto from = change_time();
  do {
    change();
  } while (change_time() == from && !::testing::Test::HasFatalFailure());
}

Snapshot snapshot(const fs::path& top) {
  Snapshot entries;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    struct stat facts {};
    ::lstat(entry.path().c_str(), &facts);
    // The inode tells a replaced file from an untouched one even when bytes and time agree.
    std::string state = std::to_string(facts.st_mode) + " inode " + std::to_string(facts.st_ino);
    if (S_ISREG(facts.st_mode)) {
      const std::string bytes = read_file(entry.path());
      state += " mtime " + std::to_string(facts.st_mtim.tv_sec) + "." +
               std::to_string(facts.st_mtim.tv_nsec) + " " + std::to_string(bytes.size()) +
               " bytes, digest " + std::to_string(std::hash<std::string>{}(bytes));
    }
    if (S_ISLNK(facts.st_mode)) state += " -> " + fs::read_symlink(entry.path()).string();
    entries[entry.path().lexically_relative(top).string()] = state;
  }
  return entries;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void open_to_every_user(const fs::path& folder) {
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

TempFolder::TempFolder(std::string_view prefix) {
  // mkdtemp writes the unique name over the X characters in place, so it needs a mutable string.
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  // A folder is visited before the iterator descends into it, so the rights added in the loop come
  // in time to open it.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

}  // namespace owl::testing
