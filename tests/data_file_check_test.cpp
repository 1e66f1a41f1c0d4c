// NITE.FIL and NIGHT.fil are judged on the file that is opened and read, not on what the check
// by name saw: the file is changed in the window between the two, deterministically, by the
// test itself. Every file of the folder is checked afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "converter/night_block.h"
#include "patcher/patch_data.h"
#include "services/drive/files.h"
#include "tests/support/drive_folder.h"
#include "tests/support/temp_files.h"

namespace owl {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::snapshot;
using testing::Snapshot;
using testing::write_file;

using testing::DriveFolder;
const auto* const drive_folder = ::testing::AddGlobalTestEnvironment(new DriveFolder);

void empty_the_folder() {
  for (const auto& entry : fs::directory_iterator(DriveFolder::folder)) fs::remove_all(entry);
}

// What happens to the file between its check by name and its open.
struct Change {
  const char* what;
  std::function<void(const std::string& name)> make;
  bool still_there;  // a file under the name afterwards (someone's, so it stays)
};
const Change kShortChanges[] = {
    {"taken away", [](const std::string& name) { fs::remove(name); }, false},
    {"emptied", [](const std::string& name) { fs::resize_file(name, 0); }, true},
    {"swapped for a short file",
     [](const std::string& name) {
       write_file(name + ".new", "\x01\x02\x03");
       fs::rename(name + ".new", name);
     },
     true},
    {"swapped for an empty file",
     [](const std::string& name) {
       write_file(name + ".new", "");
       fs::rename(name + ".new", name);
     },
     true},
};

std::string patch_data_bytes(char fill) {
  std::string data(100, fill);
  data.replace(0, 4, "SIGN");
  data.replace(32, 4, "MODE");
  data.replace(39, 4, "COMM");
  return data;
}

TEST(PatchDataOnTheOpenFile, AFileChangedAfterItsCheckIsRefusedLikeAMissingOne) {
  for (const Change& change : kShortChanges) {
    SCOPED_TRACE(change.what);
    empty_the_folder();
    write_file("NITE.FIL", patch_data_bytes('n'));
    const FileFacts checked = look_up("NITE.FIL");  // the check by name
    ASSERT_TRUE(checked.exists && checked.size == 100);
    change.make("NITE.FIL");
    const Snapshot expected = snapshot(DriveFolder::folder);

    PatchData data;
    EXPECT_FALSE(read_patch_data(night_mode("F"), data));
    EXPECT_EQ(snapshot(DriveFolder::folder), expected) << "the open left a file behind";
    EXPECT_EQ(fs::exists("NITE.FIL"), change.still_there);
    open_binary("NITE.FIL", 2);  // nothing stayed open under the number
    close_all();
  }
}

TEST(PatchDataOnTheOpenFile, AWholeFileIsReadAsItIsWhenOpened) {
  const struct {
    const char* what;
    bool swap;
  } cases[] = {{"unchanged", false}, {"swapped for another whole file", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    empty_the_folder();
    write_file("NITE.FIL", patch_data_bytes('n'));
    ASSERT_EQ(look_up("NITE.FIL").size, 100u);  // the check by name
    std::string read_as = patch_data_bytes('n');
    if (c.swap) {
      read_as.replace(0, 4, "OTHR");
      write_file("NITE.new", read_as);
      fs::rename("NITE.new", "NITE.FIL");
    }
    PatchData data;
    ASSERT_TRUE(read_patch_data(night_mode("F"), data));
    EXPECT_EQ(data.signature[0], static_cast<unsigned char>(read_as[0]));
    EXPECT_EQ(data.signature[3], static_cast<unsigned char>(read_as[3]));
    EXPECT_EQ(data.mode_record, "MODE");
    EXPECT_EQ(data.common_record, "COMM");
    EXPECT_EQ(read_file("NITE.FIL"), read_as);
  }
}

std::string career_bytes(std::size_t size) {
  return testing::varied_bytes(size);
}

TEST(NightTemplateOnTheOpenFile, ATemplateChangedAfterItsCheckIsNotRead) {
  for (const Change& change : kShortChanges) {
    SCOPED_TRACE(change.what);
    empty_the_folder();
    write_file("Career04.sve", career_bytes(150'000));
    write_file("NIGHT.fil", "\x11\x22\x33\x44");
    ASSERT_TRUE(night_template_complete());
    change.make("NIGHT.fil");
    const Snapshot expected = snapshot(DriveFolder::folder);

    Text night_template;
    FileFacts facts;
    EXPECT_FALSE(read_night_template(night_template, facts));
    EXPECT_EQ(snapshot(DriveFolder::folder), expected) << "a file was written or left behind";
    EXPECT_EQ(fs::exists("NIGHT.fil"), change.still_there);
  }
}

// The block the template gives, and where a career file holds it.
TEST(NightTemplateOnTheOpenFile, HoldsTheBlockOnlyWhereTheWritesWouldPutIt) {
  const std::string tmpl = "\x11\x22\x33\x44";
  const std::string block = "\x11\x11\x11\x11\x11\x22\x33\x44";
  const struct {
    const char* name;
    std::size_t base;
    std::size_t size;
    std::size_t block_at;
    bool holds;
  } cases[] = {
      {"Career04.sve", 139'437, 150'000, 139'437, true},
      {"CareerXX.sve", 145'197, 150'000, 145'197, true},
      {"CareerXX.sve", 145'197, 150'000, 139'437, false},  // the other variant's place
      {"Career04.sve", 139'437, 150'000, 139'436, false},  // one byte early
      {"Career04.sve", 139'437, 139'445, 139'437, true},   // ends with the block
      {"Career04.sve", 139'437, 139'444, 139'437, false},  // one byte short of it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size) + " " +
                 std::to_string(c.block_at));
    empty_the_folder();
    std::string career = career_bytes(c.size);
    career.replace(c.block_at, std::min<std::size_t>(8, c.size - c.block_at),
                   block.substr(0, std::min<std::size_t>(8, c.size - c.block_at)));
    write_file(c.name, career);
    const Snapshot before = snapshot(DriveFolder::folder);
    EXPECT_EQ(holds_night_block(c.name, tmpl), c.holds);
    EXPECT_EQ(snapshot(DriveFolder::folder), before);
  }
}

}  // namespace
}  // namespace owl
