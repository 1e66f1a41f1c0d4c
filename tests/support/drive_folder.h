// The drive's root is the folder the process is in at its first file operation, so a test
// program of the file services runs wholly in one new temporary folder: this environment moves
// there before the first test and leaves it, removed, after the last.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace owl::testing {

// The folder is removed by TearDown, never by a destructor: a death test's child ends with
// exit, which destroys the environments, and must not take the parent's folder with it.
class DriveFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "owl_drive_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    std::filesystem::current_path(folder);
  }
  void TearDown() override {
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(folder);
  }

  static inline std::filesystem::path folder;  // the drive's root while the tests run
};

}  // namespace owl::testing
