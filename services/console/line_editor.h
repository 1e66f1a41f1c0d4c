// The line editor of input_line and the clean-up of the accepted line. Pure: key texts in,
// line and cursor out, so it is tested without a terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace owl {

inline constexpr std::size_t kMaxInputLine = 255;

// Whether a byte may stand in a typed line: not NUL, not another control byte, not 127. The
// editor rings for the others (or takes them as its editing keys); a stream drops them.
bool enters_line(unsigned char byte);

class LineEditor {
 public:
  enum class Result { edited, bell, done };

  // One key as poll_key gives it. Printable bytes (32..255 but 127) overwrite at the cursor,
  // or insert after Ins; Backspace, Del, Left, Right, Home, End, Esc (erase the line) edit;
  // Enter is done; a key that would pass 255 characters, or has no meaning here, is a bell.
  // A move or erase with nothing to act on (Backspace at the start, Del at the end) does nothing
  // and is no bell.
  Result press(std::string_view key);

  const std::string& line() const { return line_; }
  std::size_t cursor() const { return cursor_; }  // 0-based
  bool insert_mode() const { return insert_; }

 private:
  std::string line_;
  std::size_t cursor_ = 0;
  bool insert_ = false;
};

// The accepted line as one item: leading blanks and tabs skipped; a quoted item taken exactly
// up to the next quote (only blanks and tabs may follow it); otherwise up to the end with
// trailing blanks removed and no comma. nullopt when the line breaks these rules. Only blanks
// (not tabs) are trailing blanks: a tab at the end of an unquoted item stays in it.
std::optional<std::string> clean_up_item(std::string_view line);

}  // namespace owl
