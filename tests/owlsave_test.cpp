// owlsave end to end: the real program in a terminal emulator, on real files in a new folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/pc_colours.h"
#include "tests/support/key_prompt.h"
#include "tests/support/pty_screen.h"
#include "tests/support/screen_expect.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_paths.h"

namespace owl {
namespace {

namespace fs = std::filesystem;
using testing::PtyScreen;

// Runs the career file converter in a pseudo-terminal inside a new folder and checks its screens,
// exit status and the bytes it leaves on disk. The row builders and colour helpers describe the
// expected screens, and the fixture supplies the folder, file access and a started program. A test
// usually places its files, starts the program, answers the name prompt, compares the screen, then
// sends a key and looks at the files. The rule behind many tests is that a career file changes in
// one block of eight bytes, and that a backup must exist first. The last test repeats a conversion
// through a pipe.
const std::string stars =
    " ****************************************************************************";
const std::string purpose =
    "  This utility turns any career file into a career file with night missions";

// The position in the list is the row number, counted from 1, so the empty entries matter: the
// prompt is entry 23, the row on which the cursor is expected.
const std::vector<std::string> title_rows = {
    "",
    stars,
    purpose,
    stars,
    "",
    " Known bug : the dates displayed during missions are in a 'futuristic' format !",
    "",
    " ",
    "",
    "",
    " Note : A backup copy whose name begins with 'K' will be created.",
    "        e.g. the backup copy of Career04.sve will be named as Kareer04.sve.",
    "        If you want to recover the original file, delete Career04.sve",
    "        and rename Kareer04.sve as Career04.sve.",
    "",
    " Type the accurate name of the file you want to convert",
    " e.g. type Career04.sve (type only CareerXX.sve for an ZUNT40 career)",
    " and press the Enter key.",
    "",
    " Just press the Enter key to quit the utility.            ",
    "",
    "",
    " Name ? ",
};

// Rows 1 to 15 of the screens that follow the presence test.
std::vector<std::string> result_rows(const std::string& name, const std::string& outcome,
                                     const std::string& row10, const std::string& row15,
                                     const std::string& row11 = "") {
  // The outcome sentence is on row 8 and the key prompt on row 15. Rows 10 and 11 vary with the
  // result, and row 11 stays blank unless the caller supplies it.
  return {"",  stars, purpose, stars, "", "", "",   " The Career file " + name + outcome,
          " ", row10, row11,   "",    "", "", row15};
}

// Row 11 names the folder searched: the start folder, as the host spells it.
std::vector<std::string> not_found_rows(const std::string& name, const fs::path& folder) {
  // The path is made canonical because the temporary folder may be reached through a symbolic
  // link. The folder must exist when this is called, or the call throws.
  return result_rows(name, " has not been found", " Please, retype the name",
                     " Type a key to go back to the main screen",
                     " The folder searched is " + fs::canonical(folder).string() + ".");
}
std::vector<std::string> final_rows(const std::string& name) {
  return result_rows(name, " has been modified for night missions", "",
                     " Type a key to quit this utility");
}
std::vector<std::string> refusal_rows(const std::string& name, const std::string& reason) {
  return result_rows(name, " has not been modified", reason, " Type a key to quit this utility");
}
const std::string no_backup = " No backup copy could be made.";
const std::string no_template = " The night template NIGHT.fil is missing or incomplete.";

using namespace pc_colour;

using testing::expect_colour;
using testing::expect_rows;

void expect_title_colours(const PtyScreen& s) {
  expect_colour(s, 2, 1, 80, green);
  expect_colour(s, 3, 1, 80, white);
  expect_colour(s, 4, 1, 80, green);
  expect_colour(s, 6, 1, 80, red);
  for (int row : {11, 12, 13, 14, 16, 17, 18, 20, 23}) expect_colour(s, row, 1, 80, white);
}

// Row 8 of a result screen: red sentence, the name in yellow; the rest of the screen white.
void expect_result_colours(const PtyScreen& s, const std::string& name) {
  // The sentence before the name, with its leading and trailing space, is 17 characters long, so
  // the name starts in column 18. Career04.sve has 12 characters and ends in column 29; red
  // resumes at column 30.
  const int name_from = 18, name_to = 17 + static_cast<int>(name.size());
  expect_colour(s, 2, 1, 80, green);
  expect_colour(s, 3, 1, 80, white);
  expect_colour(s, 4, 1, 80, green);
  expect_colour(s, 8, 1, 17, red);
  expect_colour(s, 8, name_from, name_to, yellow);
  expect_colour(s, 8, name_to + 1, 80, red);
  expect_colour(s, 15, 1, 80, white);
  for (int row : {10, 11}) {
    // Rows 10 and 11 are blank on some result screens, and their colour is checked just where they
    // hold text.
    if (s.row_text(row).find_first_not_of(' ') != std::string::npos) {
      expect_colour(s, row, 1, 80, white);
    }
  }
}

// The first byte is set by the caller because the program's presence test turns on it: a file
// beginning with zero is reported as not found. The size must be at least 1 for that byte to
// exist.
std::string career_bytes(std::size_t size, unsigned char first) {
  std::string bytes = owl::testing::varied_bytes(size);
  bytes[0] = static_cast<char>(first);
  return bytes;
}

const std::string night_template = "\x11\x22\x33\x44\x55";
// The eight bytes expected in a converted file: the template's first byte five times, then its
// second, third and fourth. The fifth template byte, 0x55, does not appear.
const std::string block = "\x11\x11\x11\x11\x11\x22\x33\x44";

// Gives each test its own folder and the means to fill it, read it back and run the program in it.
// The folder is created before the test body and removed after it, so files never carry over
// between tests, though they do between the passes of a loop inside one test.
class Owlsave : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "owlsave_XXXXXX").string();
    // mkdtemp writes the generated name over the six X characters, so the string is changed in
    // place and holds the real path afterwards. On failure the assertion leaves before folder_ is
    // set.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed cleanup does not turn into a
    // test failure.
    fs::remove_all(folder_, ignored);
  }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  void put(const std::string& name, const std::string& bytes) const {
    owl::testing::write_file(path(name), bytes);
  }
  std::string get(const std::string& name) const { return owl::testing::read_file(path(name)); }
  // The status is taken without following links, so a dangling symbolic link counts as present
  // too.
  bool there(const std::string& name) const { return fs::exists(fs::symlink_status(path(name))); }

  // Every file below the folder, by relative path, with its bytes.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> all;
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
      // Folders are skipped, so an empty one never shows in the map. Tests that care about folders
      // check for them separately.
      if (!entry.is_regular_file()) continue;
      // Joining an absolute path to folder_ yields that absolute path, so get reads the entry
      // itself, in subfolders as well.
      all[fs::relative(entry.path(), folder_).string()] = get(entry.path().string());
    }
    return all;
  }

  // Starts a new run in the test's folder and returns once the name prompt is visible. The caller
  // owns the screen. The check is a non-fatal one because a fatal assertion cannot be used in a
  // function that returns a value.
  std::unique_ptr<PtyScreen> start() const {
    PtyScreen::Options o;
    o.argv = {testing::bin_path("owlsave")};
    o.cwd = folder_.string();
    auto s = std::make_unique<PtyScreen>(o);
    EXPECT_TRUE(s->wait_for_text(" Name ? ")) << s->screen_text();
    return s;
  }

  // Types the name and waits for the screen whose row 8 ends with the outcome.
  static void answer(PtyScreen& s, const std::string& name, const std::string& outcome) {
    s.type(name + "\r");
    // A fatal assertion here leaves this helper but not the test that called it, so the checks
    // that follow in the test still run.
    ASSERT_TRUE(s.wait_for_text(outcome)) << s.screen_text();
    s.settle(std::chrono::milliseconds(50));
  }

  // A career file converted with the template: the block after the base, the rest as before.
  static void expect_converted(const std::string& after, const std::string& before,
                               std::size_t base) {
    // Equal sizes are asserted first: the conversion overwrites in place, and the cuts below rely
    // on the two files lining up byte for byte.
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(base, 8), block);
    EXPECT_TRUE(after.substr(0, base) == before.substr(0, base)) << "a byte before the block";
    EXPECT_TRUE(after.substr(base + 8) == before.substr(base + 8)) << "a byte after the block";
  }

  fs::path folder_;
};

TEST_F(Owlsave, TitleScreenThenEnterAloneEndsWithNothingCreated) {
  auto s = start();
  expect_rows(*s, title_rows);
  expect_title_colours(*s);
  // The cursor is polled for up to five seconds because it may reach its place after the text has
  // appeared. The prompt takes eight columns, which leaves it in column 9.
  EXPECT_TRUE(s->wait_until([](const PtyScreen& p) { return p.cursor() == std::make_pair(23, 9); },
                            std::chrono::seconds(5)))
      << s->cursor().first << "," << s->cursor().second;
  s->type("\r");
  EXPECT_EQ(s->wait_exit(), 0);
  EXPECT_TRUE(files().empty());
  // The file map ignores folders, so the folder itself must also be empty.
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(Owlsave, MissingNameLeavesNoFileAndTheNextNameIsTestedFromScratch) {
  put("NIGHT.fil", night_template);
  const std::string before = career_bytes(150000, 0x42);
  put("Career04.sve", before);
  auto s = start();

  answer(*s, "Career09.sve", "has not been found");
  expect_rows(*s, not_found_rows("Career09.sve", folder_));
  expect_result_colours(*s, "Career09.sve");
  s->type("x");
  ASSERT_TRUE(s->wait_for_text(" Name ? ")) << s->screen_text();
  // The presence test leaves an empty file under the missing name while the message is shown. By
  // the time the title screen is back, it has to be gone.
  EXPECT_FALSE(there("Career09.sve"));
  expect_rows(*s, title_rows);
  expect_title_colours(*s);

  answer(*s, "Career04.sve", "has been modified for night missions");
  expect_rows(*s, final_rows("Career04.sve"));
  expect_result_colours(*s, "Career04.sve");
  s->type("x");
  EXPECT_EQ(s->wait_exit(), 0);
  // For this name the block starts at offset 139437. The 150000 bytes of the file reach well past
  // its end.
  expect_converted(get("Career04.sve"), before, 139437);
  EXPECT_EQ(get("Kareer04.sve"), before);
  // Template, career file and backup: nothing remains from the first, missing name.
  EXPECT_EQ(files().size(), 3u);
}

TEST_F(Owlsave, ExistingFileWhoseFirstByteIsZeroStaysAsItWas) {
  put("NIGHT.fil", night_template);
  const std::string before = career_bytes(2000, 0);
  put("Career04.sve", before);
  auto s = start();

  answer(*s, "Career04.sve", "has not been found");
  expect_rows(*s, not_found_rows("Career04.sve", folder_));
  s->type("x");
  ASSERT_TRUE(s->wait_for_text(" Name ? ")) << s->screen_text();
  // The screen is the same as for a missing file, yet the erase after the key must spare this one,
  // which existed before and is not empty.
  EXPECT_EQ(get("Career04.sve"), before);
  s->type("\r");
  EXPECT_EQ(s->wait_exit(), 0);
  // Template and career file, so no backup was made either.
  EXPECT_EQ(files().size(), 2u);
}

// The erase after the key wait is only for the empty file the test made, as it still is.
TEST_F(Owlsave, FileSavedUnderTheNameDuringTheWaitSurvives) {
  enum class How { written_into, replaced, changed_in_place };
  const struct {
    const char* what;
    How how;
    const char* bytes;
  } cases[] = {{"written into", How::written_into, "saved"},
               {"replaced, empty", How::replaced, ""},
               {"the same number, changed, still empty", How::changed_in_place, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = start();
    answer(*s, "Career09.sve", "has not been found");
    // Shows that the empty file is really there during the wait, without which the cases below
    // would have nothing to alter.
    ASSERT_TRUE(there("Career09.sve"));
    if (c.how == How::written_into) {
      // Appending keeps the same file and changes its size from 0 to 5.
      std::ofstream(path("Career09.sve"), std::ios::binary | std::ios::app) << c.bytes;
    } else if (c.how == How::replaced) {  // saved the safe way: a new file renamed over the name
      put("Career09.new", c.bytes);
      fs::rename(path("Career09.new"), path("Career09.sve"));
    } else {
      // As a new empty file that reuses the number looks: the same identity, size and mode;
      // only the change time tells. Changed until the clock shows it (a tick at most).
      struct stat made {};
      ASSERT_EQ(::stat(path("Career09.sve").c_str(), &made), 0);
      struct stat now = made;
      // Setting the mode to another value and back leaves size, identity and permissions as they
      // were but moves the change time. The clock has a limited resolution, so this repeats until
      // the new time differs from the first one.
      while (now.st_ctim.tv_sec == made.st_ctim.tv_sec &&
             now.st_ctim.tv_nsec == made.st_ctim.tv_nsec) {
        ASSERT_EQ(::chmod(path("Career09.sve").c_str(), 0600), 0);
        // The mask keeps the permission bits and drops the file type that st_mode also holds.
        ASSERT_EQ(::chmod(path("Career09.sve").c_str(), made.st_mode & 07777), 0);
        ASSERT_EQ(::stat(path("Career09.sve").c_str(), &now), 0);
      }
    }
    s->type("x");
    ASSERT_TRUE(s->wait_for_text(" Name ? ")) << s->screen_text();
    s->type("\r");
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_TRUE(there("Career09.sve"));
    EXPECT_EQ(get("Career09.sve"), c.bytes);
    // The next case needs the name to be missing again, or the program would not create its own
    // empty file.
    fs::remove(path("Career09.sve"));
  }
}

TEST_F(Owlsave, FirstBytesOneAndFFArePresent) {
  put("NIGHT.fil", night_template);
  // The lowest and the highest non-zero byte. The value 0xFF is also the one that a signed reading
  // would turn into -1.
  for (int first : {0x01, 0xFF}) {
    SCOPED_TRACE(first);
    const std::string before = career_bytes(150000, static_cast<unsigned char>(first));
    // On the second pass this replaces the converted file of the first, while the old backup is
    // still in the folder. The backup check below therefore also proves that an existing backup is
    // overwritten.
    put("CareerXX.sve", before);
    auto s = start();
    answer(*s, "CareerXX.sve", "has been modified for night missions");
    expect_rows(*s, final_rows("CareerXX.sve"));
    s->type("x");
    EXPECT_EQ(s->wait_exit(), 0);
    // For CareerXX.sve the block starts at 145197 instead of the 139437 used for Career04.sve. It
    // ends before offset 145205, inside the 150000 bytes.
    expect_converted(get("CareerXX.sve"), before, 145197);
    EXPECT_EQ(get("KareerXX.sve"), before);
  }
}

TEST_F(Owlsave, LowerCaseNameStaysAsTypedAndTheBackupBeginsWithUpperCaseK) {
  put("NIGHT.fil", night_template);
  const std::string before = career_bytes(150000, 0x42);
  put("Career04.sve", before);
  auto s = start();
  answer(*s, "career04.sve", "has been modified for night missions");
  expect_rows(*s, final_rows("career04.sve"));
  expect_result_colours(*s, "career04.sve");
  s->type("x");
  EXPECT_EQ(s->wait_exit(), 0);
  expect_converted(get("Career04.sve"), before, 139437);
  const auto all = files();
  // Three files mean that the stored Career04.sve was found and changed under its own spelling,
  // with no second file named as typed.
  EXPECT_EQ(all.size(), 3u);
  ASSERT_TRUE(all.contains("Kareer04.sve"));
  EXPECT_EQ(all.at("Kareer04.sve"), before);
}

// Without a backup of the original the career file is left alone: the run ends with status 1.
TEST_F(Owlsave, NoBackupNoWrite) {
  const std::string career = career_bytes(150000, 0x42);
  const std::string other = career_bytes(150000, 0x43);
  const struct {
    const char* what;
    const char* typed;
    std::vector<std::pair<std::string, std::string>> files;
    const char* read_only;
  } cases[] = {
      {"backup name is the typed name", "Kareer04.sve", {{"Kareer04.sve", career}}, nullptr},
      {"backup differs only in case", "kareer04.sve", {{"Kareer04.sve", career}}, nullptr},
      {"copy refused by a read-only file",
       "Career04.sve",
       {{"Career04.sve", career}, {"Kareer04.sve", other}},
       "Kareer04.sve"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put("NIGHT.fil", night_template);
    for (const auto& [name, bytes] : c.files) put(name, bytes);
    if (c.read_only != nullptr) {
      ASSERT_EQ(chmod(path(c.read_only).c_str(), 0444), 0);
    }
    // Taken after the permissions are set. Equality at the end shows that neither the career file
    // nor the file under the backup name changed.
    const auto before = files();

    auto s = start();
    answer(*s, c.typed, "has not been modified");
    expect_rows(*s, refusal_rows(c.typed, no_backup));
    expect_result_colours(*s, c.typed);
    s->type("x");
    EXPECT_EQ(s->wait_exit(), 1);
    EXPECT_EQ(files(), before);

    // Write permission is given back before the files are removed.
    if (c.read_only != nullptr) chmod(path(c.read_only).c_str(), 0644);
    for (const auto& [name, bytes] : c.files) fs::remove(path(name));
  }
}

// A missing or short template: the backup is made, the career file is not written, no
// template is created.
TEST_F(Owlsave, MissingOrIncompleteNightTemplate) {
  const std::string career = career_bytes(150000, 0x42);
  const struct {
    const char* what;
    const char* night;  // nullptr: none; "/": a folder
  } cases[] = {{"missing", nullptr}, {"three bytes", "\x11\x22\x33"}, {"a folder", "/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put("Career04.sve", career);
    // The null case has to be handled before the comparison below, because building a string from
    // a null pointer is undefined. Nothing is placed for it, which leaves the template missing.
    if (c.night == nullptr) {
    } else if (std::string(c.night) == "/") {
      fs::create_directory(path("NIGHT.fil"));
    } else {
      put("NIGHT.fil", c.night);
    }
    const auto before = files();

    auto s = start();
    answer(*s, "Career04.sve", "has not been modified");
    expect_rows(*s, refusal_rows("Career04.sve", no_template));
    expect_result_colours(*s, "Career04.sve");
    s->type("x");
    EXPECT_EQ(s->wait_exit(), 1);
    // Refused before the copy command: nothing copied, nothing created.
    EXPECT_EQ(files(), before);
    // The file map does not list folders, so this covers the folder case, and for the missing case
    // it shows that no template was created.
    EXPECT_EQ(there("NIGHT.fil"), c.night != nullptr);

    // This removes a file or a folder alike and does nothing when the name is missing.
    fs::remove_all(path("NIGHT.fil"));
  }
}

TEST_F(Owlsave, ReadOnlyCareerFileEndsWithAccessErrorBeforeAnyByteIsWritten) {
  put("NIGHT.fil", night_template);
  const std::string before = career_bytes(150000, 0x42);
  put("Career04.sve", before);
  ASSERT_EQ(chmod(path("Career04.sve").c_str(), 0444), 0);

  auto s = start();
  // The helper that waits for the row 8 sentence is not used here: the run ends with an error
  // report instead of a result screen.
  s->type("Career04.sve\r");
  ASSERT_TRUE(s->wait_for_text("Path/File access error")) << s->screen_text();
  ASSERT_TRUE(testing::press_key_after_prompt(*s, "x")) << s->screen_text();
  // The status tells this error from the others: 75 here, 5 for the illegal function call in the
  // next test, 1 for a refusal with a reason.
  EXPECT_EQ(s->wait_exit(), 75);
  EXPECT_EQ(get("Career04.sve"), before);
  EXPECT_EQ(get("Kareer04.sve"), before);  // the backup made before stays
}

// "COPY " + 60 + " " + 60 characters is 126 bytes, more than a command line holds.
TEST_F(Owlsave, NameOfSixtyCharactersEndsWithTheFatalReportBeforeAnythingIsWritten) {
  put("NIGHT.fil", night_template);
  std::string typed, host;
  // Six folder names of eight letters, each with its separator, give 54 characters, and AB.SVE
  // brings the total to 60. The two strings differ just in the separator, one as typed and one as
  // the host needs it.
  for (int depth = 0; depth < 6; ++depth) {
    typed += "ABCDEFGH\\";
    host += "ABCDEFGH/";
  }
  typed += "AB.SVE";
  host += "AB.SVE";
  ASSERT_EQ(typed.size(), 60u);
  fs::create_directories(folder_ / fs::path(host).parent_path());
  put(host, career_bytes(150000, 0x42));
  const auto before = files();

  auto s = start();
  s->type(typed + "\r");
  ASSERT_TRUE(s->wait_for_text("Illegal function call")) << s->screen_text();
  ASSERT_TRUE(testing::press_key_after_prompt(*s, "x")) << s->screen_text();
  EXPECT_EQ(s->wait_exit(), 5);
  // The career file exists and is long enough, so the length of the name is what stops the run,
  // before a backup or a converted byte is written.
  EXPECT_EQ(files(), before);
}

// Ctrl+C stops the run only while a line is typed; at a key wait it is dropped.
TEST_F(Owlsave, CtrlCStopsOnlyAtTheNamePrompt) {
  put("NIGHT.fil", night_template);
  const std::string before = career_bytes(150000, 0x42);
  put("Career04.sve", before);
  {
    auto s = start();
    s->type("Care");
    // Waiting for the echo makes sure that the program is reading the line when the break arrives.
    ASSERT_TRUE(s->wait_for_text(" Name ? Care")) << s->screen_text();
    s->type("\x03");
    ASSERT_TRUE(s->wait_for_text("*Break*")) << s->screen_text();
    ASSERT_TRUE(testing::press_key_after_prompt(*s, "x")) << s->screen_text();
    EXPECT_EQ(s->wait_exit(), 130);
    // Template and career file: the partly typed name left nothing behind.
    EXPECT_EQ(files().size(), 2u);
  }
  auto s = start();
  answer(*s, "Career04.sve", "has been modified for night missions");
  s->type("\x03");
  // Gives the program time to react, so that an exit or a redraw caused by the key would show in
  // the checks below.
  s->settle();
  EXPECT_FALSE(s->exited());
  expect_rows(*s, final_rows("Career04.sve"));
  s->type("x");
  EXPECT_EQ(s->wait_exit(), 0);
  expect_converted(get("Career04.sve"), before, 139437);
}

// A scripted run writes the very files that a run on the terminal writes.
TEST_F(Owlsave, StreamModeGivesTheSameFilesAsTheTerminal) {
  const std::string before = career_bytes(150000, 0x42);
  put("NIGHT.fil", night_template);
  put("Career04.sve", before);
  auto s = start();
  answer(*s, "Career04.sve", "has been modified for night missions");
  s->type("x");
  ASSERT_EQ(s->wait_exit(), 0);
  // Taken before the stream folder is created inside the same test folder, so it holds just the
  // three files of the terminal run.
  const auto by_terminal = files();

  const fs::path stream_folder = folder_ / "stream";
  fs::create_directory(stream_folder);
  owl::testing::write_file(stream_folder / "NIGHT.fil", night_template);
  owl::testing::write_file(stream_folder / "Career04.sve", before);
  const std::string out = (folder_ / "stream.txt").string();
  // The input is the name followed by an empty line for the final key wait. The output goes to a
  // file outside the stream folder, so it is not counted among the files written there. The shell
  // returns the status of the last command in the pipe, which is the program's.
  const std::string command = "cd '" + stream_folder.string() +
                              "' && printf 'Career04.sve\\n\\n' | '" +
                              testing::bin_path("owlsave") + "' > '" + out + "' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  std::map<std::string, std::string> by_stream;
  for (const auto& [name, bytes] : files()) {
    // The prefix is seven characters long, and removing it makes the names comparable with those
    // of the terminal run. The slash in it keeps stream.txt out.
    if (name.starts_with("stream/")) by_stream[name.substr(7)] = bytes;
  }
  EXPECT_EQ(by_stream.size(), 3u);
  EXPECT_TRUE(by_stream == by_terminal) << "the two runs wrote different files";
  const std::string text = get("stream.txt");
  // Lines end in carriage return and line feed even when the output goes to a file.
  EXPECT_NE(text.find(" The Career file Career04.sve has been modified for night missions\r\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace owl
