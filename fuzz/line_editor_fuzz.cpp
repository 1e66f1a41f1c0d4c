// Fuzzes the line editor with arbitrary key sequences. After every key the line fits in 255
// characters and the cursor in the line; a bell changes nothing; and each editing key does
// exactly what it means to the line and the cursor.
//
// Input: a byte 0 and the byte after it form a two-byte key (0 and a scan code); every other
// byte is a one-character key.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/console/line_editor.h"

namespace {

using Result = owl::LineEditor::Result;

// Second bytes of the two-byte keys that may edit the line. A two-byte key with another scan code
// fails the run if the editor calls it an edit.
constexpr unsigned char kHome = 71, kLeft = 75, kRight = 77, kEnd = 79, kIns = 82, kDel = 83;

// A copy of what the editor shows, taken on both sides of a key press. Equality covers all three
// fields, so a refused key that only moved the cursor or switched the mode is caught too.
struct State {
  std::string line;
  std::size_t cursor;
  bool insert;
  bool operator==(const State&) const = default;
};

State state_of(const owl::LineEditor& editor) {
  return {editor.line(), editor.cursor(), editor.insert_mode()};
}

std::string hex(std::string_view bytes) {
  std::string out;
  char cell[4];
  for (unsigned char c : bytes) {
    std::snprintf(cell, sizeof cell, "%02x ", c);
    out += cell;
  }
  return out;
}

[[noreturn]] void fail(std::string_view what, std::string_view key, const State& before,
                       const State& after) {
  std::fprintf(stderr,
               "line_editor_fuzz: %s\n  key: %s\n  before: cursor %zu of %zu, insert %d\n"
               "  after: cursor %zu of %zu, insert %d\n",
               std::string(what).c_str(), hex(key).c_str(), before.cursor, before.line.size(),
               before.insert, after.cursor, after.line.size(), after.insert);
  std::abort();
}

// Bytes 128 to 255 count as characters; only 0 to 31 and 127 do not.
bool printable(unsigned char c) {
  return c >= 32 && c != 127;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  owl::LineEditor editor;
  for (std::size_t at = 0; at < size;) {
    std::string key;
    // The bytes 41 00 4B (hex) become the key "A" and then Left, scan code 75. A 0 that ends the
    // input has no partner and is pressed as a one-byte key.
    if (data[at] == 0 && at + 1 < size) {
      key.assign(reinterpret_cast<const char*>(data + at), 2);
      at += 2;
    } else {
      key.assign(1, static_cast<char>(data[at]));
      at += 1;
    }
    const State before = state_of(editor);
    const Result result = editor.press(key);
    const State after = state_of(editor);
    auto check = [&](bool ok, std::string_view what) {
      if (!ok) fail(what, key, before, after);
    };

    check(after.line.size() <= owl::kMaxInputLine, "line longer than 255 characters");
    check(after.cursor <= after.line.size(), "cursor past the end of the line");

    const bool enter = key == "\r";
    check((result == Result::done) == enter, enter ? "Enter not done" : "done without Enter");
    // Covers both the bell and Enter: the finished line must still be intact when Enter returns,
    // before the editor is replaced.
    if (result != Result::edited) {
      check(after == before, "a bell or Enter changed the line");
      if (result == Result::done) editor = owl::LineEditor();  // the next line starts empty
      continue;
    }

    const std::string& b = before.line;
    const std::size_t c = before.cursor;
    if (key.size() == 1 && printable(static_cast<unsigned char>(key[0]))) {
      // With "abc" and the cursor at 1, typing X gives "aXbc" in insert mode and "aXc" otherwise;
      // the cursor ends at 2 either way. At the end of the line there is nothing to overwrite, so
      // both modes append.
      std::string expected = b;
      if (before.insert || c == b.size())
        expected.insert(c, key);
      else
        expected[c] = key[0];
      check(after.line == expected && after.cursor == c + 1, "character not put at the cursor");
      check(after.insert == before.insert, "typing changed the mode");
      continue;
    }
    // Stands ahead of the mode check below, so Esc may change the insert mode.
    if (key == "\x1b") {
      check(after.line.empty() && after.cursor == 0, "Esc did not erase the line");
      continue;
    }
    check(after.insert == before.insert || (key.size() == 2 && key[1] == char(kIns)),
          "a key other than Ins changed the mode");
    if (key == "\b") {
      // The test for c > 0 must come first: at 0, c - 1 wraps round and erase would throw. "abc"
      // with the cursor at 2 becomes "ac" with the cursor at 1.
      const bool deleted =
          c > 0 && after.line == std::string(b).erase(c - 1, 1) && after.cursor == c - 1;
      check(deleted || after == before, "Backspace did not delete before the cursor");
      continue;
    }
    // Stops here for any other one-byte key reported as an edit, such as Tab, so the switch sees
    // only two-byte keys.
    check(key.size() == 2 && key[0] == '\0', "an edit by a key without a meaning");
    switch (static_cast<unsigned char>(key[1])) {
      case kDel:
        // The cursor stays put: "abc" at 1 becomes "ac", still at 1. At the end of the line
        // nothing is deleted.
        check(after.cursor == c &&
                  (c < b.size() ? after.line == std::string(b).erase(c, 1) : after.line == b),
              "Del did not delete at the cursor");
        break;
      case kLeft:
        check(after.line == b && after.cursor == (c > 0 ? c - 1 : 0), "Left went wrong");
        break;
      case kRight:
        check(after.line == b && after.cursor == std::min(c + 1, b.size()), "Right went wrong");
        break;
      case kHome:
        check(after.line == b && after.cursor == 0, "Home went wrong");
        break;
      case kEnd:
        check(after.line == b && after.cursor == b.size(), "End went wrong");
        break;
      case kIns:
        // Fails only when insert mode was off before the key and is still off after it.
        check(
            after.line == b && after.cursor == c && (after.insert || after.insert != before.insert),
            "Ins did not switch to insert mode");
        break;
      default:
        check(false, "an edit by a key without a meaning");
    }
  }
  return 0;
}
