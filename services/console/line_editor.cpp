/*
 * Edits one typed line in memory and turns an accepted line into an item. press applies one key to
 * line_ and cursor_ and reports the outcome; after done the text is still in line_ for the caller
 * to read. The cursor stays between 0 and line_.size(), which keeps the erase, insert and index
 * calls in range. clean_up_item shares no state with the editor and works on the line it is given.
 */
#include "services/console/line_editor.h"

#include "services/key_codes.h"

namespace owl {

namespace {

constexpr char kEnter = '\r', kBackspace = '\b', kEsc = '\x1b';

bool blank_or_tab(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

bool enters_line(unsigned char byte) {
  return byte >= 32 && byte != 127;
}

LineEditor::Result LineEditor::press(std::string_view key) {
  if (key.size() == 1) {
    const auto c = static_cast<unsigned char>(key[0]);
    if (c == kEnter) return Result::done;
    if (c == kBackspace) {
      if (cursor_ > 0) line_.erase(--cursor_, 1);
      return Result::edited;
    }
    if (c == kEsc) {
      line_.clear();
      cursor_ = 0;
      return Result::edited;
    }
    if (!enters_line(c)) return Result::bell;
    // At the end of the line a key appends even in overwrite mode. With 255 characters a key in
    // mid-line can therefore still overwrite, while one at the end is a bell.
    if (insert_ || cursor_ == line_.size()) {
      if (line_.size() >= kMaxInputLine) return Result::bell;
      line_.insert(cursor_, 1, key[0]);
    } else {
      line_[cursor_] = key[0];
    }
    ++cursor_;
    return Result::edited;
  }
  if (key.size() == 2 && key[0] == '\0') {
    switch (static_cast<unsigned char>(key[1])) {
      case key_code::insert:
        insert_ = !insert_;
        return Result::edited;
      case key_code::del:
        if (cursor_ < line_.size()) line_.erase(cursor_, 1);
        return Result::edited;
      case key_code::left:
        if (cursor_ > 0) --cursor_;
        return Result::edited;
      case key_code::right:
        if (cursor_ < line_.size()) ++cursor_;
        return Result::edited;
      case key_code::home:
        cursor_ = 0;
        return Result::edited;
      case key_code::end:
        cursor_ = line_.size();
        return Result::edited;
      default:
        break;
    }
  }
  return Result::bell;
}

std::optional<std::string> clean_up_item(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && blank_or_tab(line[start])) ++start;
  line.remove_prefix(start);
  if (!line.empty() && line[0] == '"') {
    // For "a,b" in its quotes close is 4, so the item is the 3 bytes from index 1, comma included.
    // Without a closing quote the rest is taken as it stands, trailing blanks too.
    const std::size_t close = line.find('"', 1);
    if (close == std::string_view::npos) return std::string(line.substr(1));
    for (char c : line.substr(close + 1))
      if (!blank_or_tab(c)) return std::nullopt;
    return std::string(line.substr(1, close - 1));
  }
  if (line.find(',') != std::string_view::npos) return std::nullopt;
  std::size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') --end;
  return std::string(line.substr(0, end));
}

}  // namespace owl
