#include "converter/night_block.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/death.h"
#include "tests/support/drive_folder.h"
#include "tests/support/temp_files.h"

namespace owl {
namespace {

namespace fs = std::filesystem;

const auto* const drive_folder = ::testing::AddGlobalTestEnvironment(new testing::DriveFolder);

using owl::testing::read_file;
using owl::testing::write_file;

std::string career_bytes(std::size_t size) {
  return testing::varied_bytes(size);
}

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

}  // namespace
}  // namespace owl
