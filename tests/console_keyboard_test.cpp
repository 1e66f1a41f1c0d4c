// The keyboards over a scripted host: what arrives when, without a terminal or a timer.
#include "services/console/byte_keyboards.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"

namespace owl {
namespace {

// Input arrives in the scripted chunks; a gap is a wait that times out; the end reads 0.
class ScriptedHost final : public testing::QuietTerminal {
 public:
  enum class Kind { bytes, gap, signal, end };
  struct Step {
    Kind kind;
    std::string bytes;
  };
  explicit ScriptedHost(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {}

  bool size(int&, int&) override { return false; }
  // A gap or a signal is used up by the wait itself, while bytes and the end stay in front until
  // read_input takes them. A script that has run out times out on every wait, which is not the
  // same as the end of input.
  Wait wait_input(int timeout_ms) override {
    waits.push_back(timeout_ms);
    if (steps_.empty()) return Wait::timeout;
    switch (steps_.front().kind) {
      case Kind::gap:
        steps_.pop_front();
        return Wait::timeout;
      case Kind::signal:
        steps_.pop_front();
        return Wait::interrupted;
      default:
        return Wait::ready;
    }
  }
  // The end step is never popped, so every later read returns 0 again.
  std::size_t read_input(char* buffer, std::size_t size) override {
    if (steps_.empty() || steps_.front().kind == Kind::end) return 0;
    const std::string bytes = steps_.front().bytes;
    steps_.pop_front();
    // A chunk is handed over whole, never split over two reads, so it has to fit the caller's
    // buffer.
    EXPECT_LE(bytes.size(), size);
    bytes.copy(buffer, bytes.size());
    return bytes.size();
  }
  void discard_input() override { ++discards; }

  std::vector<int> waits;
  int discards = 0;

 private:
  std::deque<Step> steps_;
};

using Kind = ScriptedHost::Kind;
using Status = Keyboard::Status;

// Bytes print as unsigned decimals, so one above 127 does not come out negative. An extended key
// keeps its leading zero byte: Up reads "key 0 72".
std::string describe(const Keyboard::Read& read) {
  switch (read.status) {
    case Status::key: {
      std::string text = "key";
      for (char c : read.key) text += " " + std::to_string(static_cast<unsigned char>(c));
      return text;
    }
    case Status::none:
      return "none";
    case Status::refused:
      return "refused";
    case Status::interrupted:
      return "interrupted";
    case Status::end:
      return "end";
  }
  return "?";
}

TEST(TerminalKeyboard, TellsALoneEscFromASequenceByTheShortWait) {
  // Where a case expects "none", the script is empty by then and the wait times out. The letter
  // after F1 arrives in the same read and must be kept for the next call. The three UTF-8 bytes of
  // the refused character count as one refusal, not three.
  const struct {
    const char* what;
    std::vector<ScriptedHost::Step> steps;
    std::vector<std::string> reads;  // of next(10) in turn
  } cases[] = {
      {"Esc, then nothing within the wait",
       {{Kind::bytes, "\x1b"}, {Kind::gap, ""}},
       {"key 27", "none"}},
      {"Esc and the rest of Up in a later read",
       {{Kind::bytes, "\x1b"}, {Kind::bytes, "[A"}},
       {"key 0 72", "none"}},
      {"F1 in one read, then a letter", {{Kind::bytes, "\x1bOPa"}}, {"key 0 59", "key 97"}},
      {"a character without a code page 437 form",
       {{Kind::bytes,
         "\xE2\x82\xAC"
         "b"}},
       {"refused", "key 98"}},
      {"a signal cuts the wait short",
       {{Kind::signal, ""}, {Kind::bytes, "q"}},
       {"interrupted", "key 113"}},
      {"the end of the terminal's input", {{Kind::end, ""}}, {"end"}},
  };
  for (const auto& c : cases) {
    ScriptedHost host(c.steps);
    auto keyboard = terminal_keyboard(host, {});
    for (const std::string& expected : c.reads) {
      EXPECT_EQ(describe(keyboard->next(10)), expected) << c.what;
    }
  }
}

TEST(TerminalKeyboard, PollWaitsOnceAtMostAndDiscardDropsWhatIsHeld) {
  ScriptedHost host({{Kind::bytes, "\x1b["}, {Kind::gap, ""}});
  auto keyboard = terminal_keyboard(host, {});
  // An unfinished sequence that times out is dropped: no key, and no second long wait.
  EXPECT_EQ(describe(keyboard->next(10)), "none");
  // 10 is the caller's timeout, answered by the two bytes; 25 is the short wait for the rest of
  // the sequence, which takes the gap; 0 is a last look that does not block.
  EXPECT_EQ(host.waits, (std::vector<int>{10, 25, 0}));

  // One read brings all three letters, so "b" and "c" are held by the keyboard when discard is
  // called. It must drop them and also pass the call on to the host.
  ScriptedHost typed_ahead({{Kind::bytes, "abc"}});
  auto keys = terminal_keyboard(typed_ahead, {});
  EXPECT_EQ(describe(keys->next(0)), "key 97");
  keys->discard();
  EXPECT_EQ(typed_ahead.discards, 1);
  EXPECT_EQ(describe(keys->next(0)), "none");
}

TEST(StreamKeyboard, EveryByteIsAKeyAndALineEndIsOneEnter) {
  // The first CR LF is split over two reads and still gives one Enter. In the second chunk LF, LF
  // and CR are three Enters, because only an LF right after a CR is swallowed.
  ScriptedHost host({{Kind::bytes, "a\r"}, {Kind::bytes, "\nb\n\n\r"}, {Kind::end, ""}});
  auto keyboard = stream_keyboard(host);
  const std::vector<std::string> expected = {"key 97", "key 13", "key 98", "key 13",
                                             "key 13", "key 13", "end",    "end"};
  for (const std::string& e : expected) EXPECT_EQ(describe(keyboard->next(10)), e);
  EXPECT_FALSE(keyboard->typed());
}

}  // namespace
}  // namespace owl
