// A second run over the files of a first one: a second conversion, and a failed patcher run
// that ends while another run has made a good copy. Real processes on real files; every file
// of the folder is checked afterwards, byte for byte.
#include <poll.h>

#include <chrono>

#include "tests/faults_fixture.h"
#include "tests/support/pty_screen.h"

namespace owl::faults {
namespace {

using namespace std::chrono_literals;

const std::string kTemplate = "\x11\x22\x33\x44";
const std::string kRefused = " The Career file Career04.sve has not been modified\r\n";
const std::string kHoldsIt = " It already holds the night missions.\r\n";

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
      {"no template to compare with", holds, nullptr, 1,
       " The night template NIGHT.fil is missing or incomplete."},
      {"short template", holds, "\x11\x22\x33", 1,
       " The night template NIGHT.fil is missing or incomplete."},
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

// Reads the running program's output until it holds the piece (or 20 seconds pass).
bool wait_for_output(const Started& started, std::string& seen, std::string_view piece) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!has(seen, piece) && std::chrono::steady_clock::now() < until) {
    pollfd ready{started.output_fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(started.output_fd, buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  return has(seen, piece);
}

// A run that failed waits for its key; meanwhile a second run makes a good copy under the same
// name. The key then comes: the first run's erase is for its own copy only, which is gone.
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

  const Ran good = run(scripted("owlpatch", folder, "fVYR.EXE\n\n"));
  ASSERT_EQ(good.status, 0) << good.output;
  const Snapshot after_good = snapshot(folder);
  ASSERT_TRUE(after_good.contains("NIGHTVYR.EXE"));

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

}  // namespace
}  // namespace owl::faults
