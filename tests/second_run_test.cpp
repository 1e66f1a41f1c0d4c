// A second run over the files of a first one: a second conversion, and a failed patcher run
// that ends while another run has made a good copy. Real processes on real files; every file
// of the folder is checked afterwards, byte for byte.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>

#include "tests/faults_fixture.h"
#include "tests/support/gate.h"
#include "tests/support/pty_screen.h"

namespace owl::faults {
namespace {

using namespace std::chrono_literals;
using testing::Gate;

const std::string kTemplate = "\x11\x22\x33\x44";
const std::string kRefused = " The Career file Career04.sve has not been modified\r\n";
const std::string kHoldsIt = " It already holds the night missions.\r\n";
const std::string kAnotherRun = " Another run is changing files in this folder.\r\n";

// Converts Career04.sve once in stream mode; the folder's snapshot afterwards.
Snapshot convert_once(const fs::path& folder, const std::string& career) {
  write_file(folder / "Career04.sve", career);
  write_file(folder / "NIGHT.fil", kTemplate);
  const Ran first = run(scripted("owlsave", folder, "Career04.sve\n\n"));
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_TRUE(read_file(folder / "Kareer04.sve") == career) << "no backup of the original";
  return snapshot(folder);
}

TEST(SecondConversion, IsRefusedBeforeAnythingIsCopied) {
  TempFolder temp;
  const fs::path folder = temp.path();
  const Snapshot converted = convert_once(folder, career_bytes(150'000));

  // The backup is the only original: a copy now would replace it with the converted file.
  const Ran second = run(scripted("owlsave", folder, "Career04.sve\n\n"));
  EXPECT_EQ(second.status, 1) << second.output;
  EXPECT_TRUE(has(second.output, kRefused + " \r\n" + kHoldsIt)) << second.output;
  EXPECT_FALSE(has(second.output, "file(s) copied")) << "a copy command ran";
  EXPECT_EQ(snapshot(folder), converted);
}

// Only the block that this run would write counts; every other case goes on as before.
TEST(SecondConversion, OtherCareerFilesGoOnAsBefore) {
  constexpr std::size_t base = 139'437;
  const std::string block = "\x11\x11\x11\x11\x11\x22\x33\x44";
  std::string holds = career_bytes(150'000);
  holds.replace(base, 8, block);
  std::string one_off = holds;
  one_off[base + 7] = '\x45';
  const std::string short_one = career_bytes(base + 7);  // ends one byte before the block would
  struct Case {
    const char* what;
    std::string career;
    const char* night;  // nullptr: no NIGHT.fil
    int status;
    const char* line;
  };
  const Case cases[] = {
      {"last byte differs", one_off, "\x11\x22\x33\x44", 0, "has been modified for night missions"},
      {"too short to hold it", short_one, "\x11\x22\x33\x44", 0,
       "has been modified for night missions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    const fs::path folder = temp.path();
    write_file(folder / "Career04.sve", c.career);
    if (c.night != nullptr) write_file(folder / "NIGHT.fil", c.night);
    const Ran ran = run(scripted("owlsave", folder, "Career04.sve\n\n"));
    EXPECT_EQ(ran.status, c.status) << ran.output;
    EXPECT_TRUE(has(ran.output, c.line)) << ran.output;
    EXPECT_TRUE(has(ran.output, "        1 file(s) copied\r\n")) << ran.output;
    EXPECT_TRUE(read_file(folder / "Kareer04.sve") == c.career) << "backup";
    EXPECT_EQ(fs::exists(folder / "NIGHT.fil"), c.night != nullptr);
  }
}

// Every refusal that can be decided before the copy command comes before it: the backup, the
// only original after a first conversion, is never replaced by a converted file.
TEST(SecondConversion, RefusalsComeBeforeAnyCopy) {
  const std::string kNoTemplate = " The night template NIGHT.fil is missing or incomplete.\r\n";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;  // after a first conversion
    const char* line;
  };
  const Case cases[] = {
      {"the template moved away",
       [](const fs::path& folder) { fs::rename(folder / "NIGHT.fil", folder / "N.bak"); },
       kNoTemplate.c_str()},
      {"a short template",
       [](const fs::path& folder) { write_file(folder / "NIGHT.fil", "\x11\x22\x33"); },
       kNoTemplate.c_str()},
      {"converted with another template",
       [](const fs::path& folder) { write_file(folder / "NIGHT.fil", "\x55\x66\x77\x88"); },
       kHoldsIt.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    const fs::path folder = temp.path();
    convert_once(folder, career_bytes(150'000));
    c.change(folder);
    const Snapshot before = snapshot(folder);
    const Ran second = run(scripted("owlsave", folder, "Career04.sve\n\n"));
    EXPECT_EQ(second.status, 1) << second.output;
    EXPECT_TRUE(has(second.output, kRefused + " \r\n" + c.line)) << second.output;
    EXPECT_FALSE(has(second.output, "file(s) copied")) << "a copy command ran";
    EXPECT_EQ(snapshot(folder), before);
  }
}

// Only a backup that shows the block's 8 bytes as the one change explains a converted file;
// one that cannot be read explains nothing, and the run converts as before.
TEST(SecondConversion, ABackupExplainsOnlyTheBlock) {
  constexpr std::size_t base = 139'437;
  const std::string original = career_bytes(150'000);
  std::string converted = original;
  converted.replace(base, 8, "\x55\x55\x55\x55\x55\x66\x77\x88");
  std::string also_elsewhere = converted;
  also_elsewhere[10] = 'x';
  const std::string short_original = career_bytes(base + 3);
  std::string grown = short_original + std::string(5, '\0');
  grown.replace(base, 8, "\x55\x55\x55\x55\x55\x66\x77\x88");
  struct Case {
    const char* what;
    std::string career;
    std::string backup;
    bool readable;
    bool refused;
  };
  const Case cases[] = {
      {"the block changed", converted, original, true, true},
      {"grown by the block, zeros past the backup", grown, short_original, true, true},
      {"another byte changed too", also_elsewhere, original, true, false},
      {"equal to the backup", original, original, true, false},
      {"an unreadable backup", converted, original, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    const fs::path folder = temp / "game";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::all);
    write_file(folder / "Career04.sve", c.career);
    fs::permissions(folder / "Career04.sve", fs::perms::all);
    write_file(folder / "NIGHT.fil", kTemplate);
    write_file(folder / "Kareer04.sve", c.backup);
    if (!c.readable) {
      // Writable still, so that the copy command may replace it.
      if (::geteuid() == 0) {
        ASSERT_EQ(::chown((folder / "Kareer04.sve").c_str(), 65534, 65534), 0);
      }
      fs::permissions(folder / "Kareer04.sve", fs::perms::owner_write);
    }
    const Snapshot before = snapshot(folder);
    Launch launch = scripted("owlsave", folder, "Career04.sve\n\n");
    launch.as_ordinary_user = true;  // the superuser reads any file
    const Ran ran = run(launch);
    if (c.refused) {
      EXPECT_EQ(ran.status, 1) << ran.output;
      EXPECT_TRUE(has(ran.output, kRefused + " \r\n" + kHoldsIt)) << ran.output;
      EXPECT_EQ(snapshot(folder), before);
    } else {
      EXPECT_EQ(ran.status, 0) << ran.output;
      EXPECT_TRUE(has(ran.output, "has been modified for night missions")) << ran.output;
      EXPECT_TRUE(read_file(folder / "Kareer04.sve") == c.career) << "backup";
    }
  }
}

TEST(SecondConversion, InATerminalShowsTheRefusalScreen) {
  TempFolder temp;
  const fs::path folder = temp.path();
  const Snapshot converted = convert_once(folder, career_bytes(150'000));

  testing::PtyScreen::Options options;
  options.argv = {testing::bin_path("owlsave")};
  options.cwd = folder.string();
  testing::PtyScreen screen(options);
  ASSERT_TRUE(screen.wait_for_text(" Name ? ")) << screen.screen_text();
  screen.type("Career04.sve\r");
  ASSERT_TRUE(screen.wait_for_text("Type a key to quit this utility")) << screen.screen_text();
  auto row = [&](int n) {
    std::string text = screen.row_text(n);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(row(8), " The Career file Career04.sve has not been modified");
  EXPECT_EQ(row(10), " It already holds the night missions.");
  EXPECT_EQ(row(15), " Type a key to quit this utility");
  screen.type("x");
  EXPECT_EQ(screen.wait_exit(), 1);
  EXPECT_EQ(snapshot(folder), converted);
}

// A run that failed waits for its key, holding the folder: a second patcher run is refused
// and changes nothing; a good copy made meanwhile under the same name by another program (the
// interpreter itself) survives the key, since the first run's erase is for its own copy only.
TEST(PatcherErase, AGoodCopyMadeDuringTheFailedRunsWaitSurvives) {
  TempFolder temp;
  const fs::path folder = temp / "demo";
  make_demo(folder);
  write_file(folder / "OLD.EXE", std::string(4096, 'o'));  // no signature: the patch fails

  Launch failing = scripted("owlpatch", folder, "fOLD.EXE\n");
  failing.keep_input_open = true;
  const Started first = start(failing);
  std::string seen;
  ASSERT_TRUE(wait_for_output(first, seen, "Hit a <key> to quit the utility.")) << seen;
  ASSERT_TRUE(has(seen, " The program encountered a problem while patching OLD.EXE")) << seen;
  const Snapshot failed = snapshot(folder);

  const Ran refused = run(scripted("owlpatch", folder, "fVYR.EXE\n\n"));
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_TRUE(has(refused.output, kAnotherRun)) << refused.output;
  EXPECT_EQ(snapshot(folder), failed);

  Launch copy;
  copy.argv = {testing::bin_path("owlcmd"), "/C", "COPY VYR.EXE NIGHTVYR.EXE"};
  copy.cwd = folder;
  const Ran good = run(copy);
  ASSERT_EQ(good.status, 0) << good.output;
  const Snapshot after_good = snapshot(folder);
  ASSERT_TRUE(read_file(folder / "NIGHTVYR.EXE") == read_file(folder / "VYR.EXE"));

  ASSERT_EQ(::write(first.input_fd, "\n", 1), 1);
  const Ran ended = finish(first);
  EXPECT_EQ(ended.status, 1) << seen << ended.output;
  EXPECT_EQ(snapshot(folder), after_good);
}

// Without a second run, the failed run still erases the copy it made.
TEST(PatcherErase, TheFailedRunsOwnCopyIsErased) {
  TempFolder temp;
  const fs::path folder = temp / "demo";
  make_demo(folder);
  write_file(folder / "OLD.EXE", std::string(4096, 'o'));
  const Snapshot before = snapshot(folder);
  const Ran ran = run(scripted("owlpatch", folder, "fOLD.EXE\n\n"));
  EXPECT_EQ(ran.status, 1) << ran.output;
  EXPECT_EQ(snapshot(folder), before);
}

// Every file's name and bytes, for folders whose files differ only in their times and numbers.
std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = read_file(entry.path());
  }
  return files;
}

// A game folder with what both programs read: the demo's VYR.EXE and NITE.FIL, a career file
// and its template.
void make_game(const fs::path& folder) {
  make_demo(folder);
  write_file(folder / "Career04.sve", career_bytes(150'000));
  write_file(folder / "NIGHT.fil", kTemplate);
}

// Two runs of one program in one folder: the first is held in its copy command, the second
// runs whole meanwhile and is refused at once, changing nothing; the first then ends as a
// lone run would (the files as a lone run in another folder leaves them).
TEST(OneRunPerFolder, ASecondRunMeanwhileIsRefusedAndChangesNothing) {
  struct Case {
    const char* program;
    const char* input;
    std::vector<std::string> lines;  // the second run's, in this order
  };
  const Case cases[] = {
      {"owlsave", "Career04.sve\n\n", {kRefused, " \r\n", kAnotherRun}},
      {"owlpatch",
       "fVYR.EXE\n\n",
       {" The program encountered a problem while patching VYR.EXE\r\n\r\n"
        " The executable is maybe already patched or not present in the folder.\r\n",
        kAnotherRun, "\r\n\r\n Hit a <key> to quit the utility."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    TempFolder temp;
    const fs::path folder = temp / "game";
    make_game(folder);
    const Snapshot before = snapshot(folder);
    const fs::path lone = temp / "lone";
    make_game(lone);
    ASSERT_EQ(run(scripted(c.program, lone, c.input)).status, 0);

    Gate gate(temp.path(), "COPY", "run");
    Launch held = gated(gate, c.program, folder, c.input);
    const Started first = start(held);
    ASSERT_GT(gate.wait_ready(first.pid), 0);

    const Ran second = run(scripted(c.program, folder, c.input));
    EXPECT_EQ(second.status, 1) << second.output;
    std::string lines;
    for (const std::string& line : c.lines) lines += line;
    EXPECT_TRUE(has(second.output, lines)) << second.output;
    EXPECT_FALSE(has(second.output, "NITE.FIL")) << second.output;
    EXPECT_FALSE(has(second.output, "file(s) copied")) << second.output;
    EXPECT_EQ(snapshot(folder), before);

    gate.open();
    const Ran ended = finish(first);
    EXPECT_EQ(ended.status, 0) << ended.output;
    EXPECT_EQ(contents(folder), contents(lone));
  }
}

// The folder is free while the converter waits at its name prompt, also after a pass that
// found nothing; its next pass takes it again.
TEST(OneRunPerFolder, AConverterAtItsPromptHoldsNothing) {
  for (const std::string before_prompt : {"", "Nothing.sve\n\n"}) {
    SCOPED_TRACE(before_prompt);
    TempFolder temp;
    const fs::path folder = temp / "game";
    make_game(folder);
    Launch idle = scripted("owlsave", folder, before_prompt);
    idle.keep_input_open = true;
    const Started converter = start(idle);
    std::string seen;
    const std::size_t prompts = before_prompt.empty() ? 1 : 2;
    ASSERT_TRUE(wait_for_count(converter, seen, " Name ", prompts)) << seen;

    const Ran patched = run(scripted("owlpatch", folder, "fVYR.EXE\n\n"));
    EXPECT_EQ(patched.status, 0) << patched.output;
    EXPECT_TRUE(has(patched.output, "successfully patched")) << patched.output;

    const std::string keys = "Career04.sve\n\n";
    ASSERT_EQ(::write(converter.input_fd, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
    const Ran converted = finish(converter);
    EXPECT_EQ(converted.status, 0) << seen << converted.output;
    EXPECT_TRUE(has(seen + converted.output, "has been modified for night missions"));
    EXPECT_FALSE(fs::exists(folder / "Nothing.sve"));
    EXPECT_TRUE(read_file(folder / "Kareer04.sve") == career_bytes(150'000));
  }
}

// A run killed while it holds the folder leaves it free: the lock dies with the process, and
// its interpreter, which ends with it, never held it.
TEST(OneRunPerFolder, AKilledRunLeavesTheFolderFree) {
  TempFolder temp;
  const fs::path folder = temp / "game";
  make_game(folder);
  Gate gate(temp.path(), "COPY", "run");
  Launch held = gated(gate, "owlpatch", folder, "fVYR.EXE\n\n");
  const Started first = start(held);
  ASSERT_GT(gate.wait_ready(first.pid), 0);
  ASSERT_EQ(::kill(first.pid, SIGKILL), 0);
  const Ran killed = finish(first);
  EXPECT_EQ(killed.status, 128 + SIGKILL);

  const Ran next = run(scripted("owlpatch", folder, "fVYR.EXE\n\n"));
  EXPECT_EQ(next.status, 0) << next.output;
  EXPECT_TRUE(has(next.output, "successfully patched")) << next.output;
  // The gate closes here: an interpreter still left at it would end without a copy.
}

}  // namespace
}  // namespace owl::faults
