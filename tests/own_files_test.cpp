// A run erases, writes and copies onto only the files it checked, at the moment it acts: the
// failed copy and the presence test's file erased only while they are still the files made,
// also when the input ends or the terminal hangs up at the wait; no write through a name
// swapped after its check; no copy onto a file the run reads. Real processes on real files;
// every file of the folder is checked afterwards, byte for byte.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <functional>

#include "tests/faults_fixture.h"
#include "tests/support/gate.h"
#include "tests/support/pty_screen.h"

namespace owl::faults {
namespace {

using testing::Gate;
using testing::PtyScreen;

const std::string kTemplate = "\x11\x22\x33\x44";

// A program's run up to a wait after which it erases a file it made, and what it made.
struct AtTheWait {
  const char* program;
  const char* keys;       // to the wait
  const char* wait_line;  // the wait's prompt
  const char* made;       // the file it erases after the key
  const char* key;        // the key, and what the run needs after it to end
  int status;             // the run's status
};

// owlpatch fails on an executable that holds no signature and waits; owlsave's presence test
// makes an empty file of a missing name and waits at the not-found screen.
const AtTheWait kWaits[] = {
    {"owlpatch", "fOLD.EXE\n", "Hit a <key> to quit the utility.", "NIGHTVYR.EXE", "\n", 1},
    {"owlsave", "Nosuch.sve\n", "Type a key to go back to the main screen", "Nosuch.sve", "x\n", 0},
};

// A demo folder with an executable that holds no signature.
void make_folder(const fs::path& folder) {
  make_demo(folder);
  write_file(folder / "OLD.EXE", std::string(4096, 'o'));
}

// A file the run made, changed during the wait in each way a player's program may save under
// its name, stays as it was saved; only an untouched one is erased.
TEST(StillTheFileMade, AFileChangedDuringTheWaitStaysAndOnlyAnUntouchedOneGoes) {
  struct Change {
    const char* what;
    std::function<void(const fs::path&)> make;  // given the file; ends with the file changed
  };
  const Change changes[] = {
      {"saved in place, another size",
       [](const fs::path& p) {
         const int fd = ::open(p.c_str(), O_WRONLY | O_TRUNC);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::write(fd, "saved", 5), 5);
         ::close(fd);
       }},
      {"the same size, other bytes",
       [](const fs::path& p) {
         const std::string before = read_file(p);
         testing::change_until_the_time_moves(p, [&] {
           const int fd = ::open(p.c_str(), O_WRONLY);
           if (before.empty()) {
             ASSERT_EQ(::write(fd, "s", 1), 1);  // written, then emptied again
             ASSERT_EQ(::ftruncate(fd, 0), 0);
           } else {
             const char other = static_cast<char>(before[0] ^ 1);
             ASSERT_EQ(::pwrite(fd, &other, 1, 0), 1);
           }
           ::close(fd);
         });
       }},
      {"removed and made again",
       [](const fs::path& p) {
         const std::string before = read_file(p);
         testing::change_until_the_time_moves(p, [&] {
           fs::remove(p);
           write_file(p, before);
         });
       }},
      {"its mode changed and back",
       [](const fs::path& p) {
         const fs::perms mode = fs::status(p).permissions();
         testing::change_until_the_time_moves(p, [&] {
           fs::permissions(p, fs::perms::owner_read);
           fs::permissions(p, mode);
         });
       }},
      {"untouched", nullptr},
  };
  for (const AtTheWait& w : kWaits) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(w.program) + ": " + change.what);
      TempFolder temp;
      const fs::path folder = temp / "game";
      make_folder(folder);
      const Snapshot before = snapshot(folder);
      Launch launch = scripted(w.program, folder, w.keys);
      launch.keep_input_open = true;
      const Started started = start(launch);
      std::string seen;
      ASSERT_TRUE(wait_for_output(started, seen, w.wait_line)) << seen;
      const fs::path made = folder / w.made;
      ASSERT_TRUE(fs::exists(made));
      if (change.make) change.make(made);
      const Snapshot changed = snapshot(folder);

      ASSERT_EQ(::write(started.input_fd, w.key, strlen(w.key)),
                static_cast<ssize_t>(strlen(w.key)));
      const Ran ended = finish(started);
      EXPECT_EQ(ended.status, w.status) << seen << ended.output;
      EXPECT_EQ(snapshot(folder), change.make ? changed : before);
    }
  }
}

// The end of input at the wait, and a hang-up of the terminal there, erase what the key would
// have (the status as the key would leave it; a hang-up ends by SIGHUP); SIGTERM erases
// nothing.
TEST(StillTheFileMade, EndOfInputAndHangUpAtTheWaitEraseAsTheKeyWould) {
  for (const AtTheWait& w : kWaits) {
    SCOPED_TRACE(std::string(w.program) + ": end of input");
    TempFolder temp;
    const fs::path folder = temp / "game";
    make_folder(folder);
    const Snapshot before = snapshot(folder);
    const Ran ran = run(scripted(w.program, folder, w.keys));
    EXPECT_TRUE(has(ran.output, w.wait_line)) << ran.output;
    EXPECT_EQ(ran.status, w.status) << ran.output;
    EXPECT_EQ(snapshot(folder), before);
  }
  for (const AtTheWait& w : kWaits) {
    for (const int signal_number : {SIGHUP, SIGTERM}) {
      SCOPED_TRACE(std::string(w.program) + ": " + strsignal(signal_number));
      TempFolder temp;
      const fs::path folder = temp / "game";
      make_folder(folder);
      const Snapshot before = snapshot(folder);
      PtyScreen::Options options;
      options.argv = {testing::bin_path(w.program)};
      options.cwd = folder.string();
      PtyScreen screen(options);
      std::string keys = w.keys;
      for (char& c : keys) {
        if (c == '\n') c = '\r';
      }
      if (std::string(w.program) == "owlpatch") {
        ASSERT_TRUE(screen.wait_for_text("Type <Q>"));
        screen.type(keys.substr(0, 1));
        ASSERT_TRUE(screen.wait_for_text("Name ?"));
        screen.type(keys.substr(1));
      } else {
        ASSERT_TRUE(screen.wait_for_text("Name ?"));
        screen.type(keys);
      }
      ASSERT_TRUE(screen.wait_for_text(w.wait_line)) << screen.screen_text();
      ASSERT_TRUE(fs::exists(folder / w.made));
      const Snapshot waiting = snapshot(folder);
      ::kill(screen.pid(), signal_number);
      EXPECT_EQ(screen.wait_exit(), 128 + signal_number);
      EXPECT_EQ(snapshot(folder), signal_number == SIGHUP ? before : waiting);
    }
  }
}

// The environment that loads the swap into a program: before its at-th open for writing of
// name, the link made beforehand as "swap.lnk" in the folder takes the name's place.
testing::EnvironmentChanges swap_at_open(const char* program, const char* name, int at) {
  return {{"LD_PRELOAD", testing::bin_path("libswap_on_open.so")},
          {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"},
          {"SWAP_IN", program},
          {"SWAP_NAME", name},
          {"SWAP_WITH", "swap.lnk"},
          {"SWAP_AT", std::to_string(at)}};
}

// A name swapped for a link to another file after the checks, at the very open that would
// write: nothing is written through it, and the run says which name changed.
TEST(CheckedFile, ANameSwappedAfterItsChecksIsNotWrittenThrough) {
  struct Case {
    const char* what;
    const char* program;
    const char* keys;
    const char* name;  // swapped
    const char* to;    // for a link to this file
    int at;            // at the program's at-th open of the name for writing
    const char* line;
  };
  const Case cases[] = {
      {"the working copy, at the scan's open", "owlpatch", "fVYR.EXE\n\n", "NIGHTVYR.EXE",
       "VYR.EXE", 1, " NIGHTVYR.EXE changed while it was being checked.\r\n"},
      // Opened by the presence test, the already-converted check, then the block's write.
      {"the career file, at the block's open", "owlsave", "Career04.sve\n\n", "Career04.sve",
       "Kareer04.sve", 3, " Career04.sve changed while it was being checked.\r\n"},
      {"the backup, at the open that syncs it", "owlsave", "Career04.sve\n\n", "Kareer04.sve",
       "Career04.sve", 1, " Kareer04.sve changed while it was being checked.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    const fs::path folder = temp / "game";
    make_demo(folder);
    const std::string career = career_bytes(150'000);
    write_file(folder / "Career04.sve", career);
    write_file(folder / "NIGHT.fil", kTemplate);
    fs::create_symlink(c.to, folder / "swap.lnk");
    // What the file linked to holds when the swap comes: the copy holds the career file's bytes.
    const std::string original =
        std::string(c.program) == "owlsave" ? career : read_file(folder / c.to);

    Launch launch = scripted(c.program, folder, c.keys);
    launch.env = swap_at_open(c.program, c.name, c.at);
    const Ran ran = run(launch);
    EXPECT_EQ(ran.status, 1) << ran.output;
    EXPECT_TRUE(has(ran.output, c.line)) << ran.output;
    ASSERT_FALSE(fs::exists(folder / "swap.lnk")) << "no swap at that open";
    EXPECT_TRUE(fs::is_symlink(folder / c.name)) << "the link was erased";
    EXPECT_TRUE(read_file(folder / c.to) == original) << "written through the link";
    if (std::string(c.program) == "owlsave") {
      EXPECT_TRUE(read_file(folder / "Kareer04.sve") == career) << "the backup";
    }
  }
}

// A destination that leads to a file the run reads is refused before the copy command, with
// nothing copied: the folder byte for byte, links included.
TEST(NoCopyOntoARead, ADestinationLeadingToAFileTheRunReadsIsRefused) {
  struct Case {
    const char* program;
    const char* keys;
    const char* link;
    const char* to;
    const char* line;
  };
  const Case cases[] = {
      {"owlpatch", "fVYR.EXE\n\n", "NIGHTVYR.EXE", "NITE.FIL",
       " NIGHTVYR.EXE leads to NITE.FIL.\r\n"},
      {"owlsave", "Career04.sve\n\n", "Kareer04.sve", "NIGHT.fil",
       " Kareer04.sve leads to NIGHT.fil.\r\n"},
      {"owlsave", "Career04.sve\n\n", "Kareer04.sve", "Career04.sve",
       " Kareer04.sve leads to Career04.sve.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " to " + c.to);
    TempFolder temp;
    const fs::path folder = temp / "game";
    make_demo(folder);
    write_file(folder / "Career04.sve", career_bytes(150'000));
    write_file(folder / "NIGHT.fil", kTemplate);
    fs::create_symlink(c.to, folder / c.link);
    const Snapshot before = snapshot(folder);
    const Ran ran = run(scripted(c.program, folder, c.keys));
    EXPECT_EQ(ran.status, 1) << ran.output;
    EXPECT_TRUE(has(ran.output, c.line)) << ran.output;
    EXPECT_FALSE(has(ran.output, "file(s) copied")) << "the copy command ran";
    EXPECT_EQ(snapshot(folder), before);
    EXPECT_TRUE(fs::is_symlink(folder / c.link));
  }
}

// The template is read before the copy; written during the copy, it is refused after it, and
// the career file keeps every byte.
TEST(NoCopyOntoARead, ATemplateWrittenDuringTheCopyIsRefused) {
  TempFolder temp;
  const fs::path folder = temp / "game";
  fs::create_directory(folder);
  const std::string career = career_bytes(150'000);
  write_file(folder / "Career04.sve", career);
  write_file(folder / "NIGHT.fil", kTemplate);
  Gate gate(temp.path(), "COPY", "run");
  Launch launch = gated(gate, "owlsave", folder, "Career04.sve\n\n");
  const Started started = start(launch);
  ASSERT_GT(gate.wait_ready(started.pid), 0);
  write_file(folder / "NIGHT.fil", "\x55\x66\x77\x88");
  gate.open();
  const Ran ran = finish(started);
  EXPECT_EQ(ran.status, 1) << ran.output;
  EXPECT_TRUE(has(ran.output, " NIGHT.fil changed while it was being checked.\r\n")) << ran.output;
  EXPECT_TRUE(read_file(folder / "Career04.sve") == career) << "the career file was written";
  EXPECT_TRUE(read_file(folder / "Kareer04.sve") == career) << "the backup";
}

}  // namespace
}  // namespace owl::faults
