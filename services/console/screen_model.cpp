/*
 * Keeps the cells, the output position and the console path's cursor in step with what is written.
 * Window text passes through write_char to put or line_end, which change the position and tell the
 * listener; write_console changes the same cells with a cursor of its own. Window output first
 * calls leave_console, so it goes on from row_ and column_ unless take_cursor_as_position has
 * copied the console cursor there before.
 */
#include "services/console/screen_model.h"

#include <algorithm>

namespace owl {

ScreenModel::ScreenModel() {
  cells_.fill(ScreenCell{});
}

unsigned char ScreenModel::attribute_of(int foreground, int background) {
  // Colour 14 on 1 gives 16 + 14 = 30; colour 20 on 1 gives 16 + 4 and then 128 more, 148.
  int value = (background % 8) * 16 + foreground % 16;
  if (foreground >= 16) value += 128;
  return static_cast<unsigned char>(value);
}

void ScreenModel::set_color(int foreground, int background, int border) {
  attribute_ = attribute_of(foreground, background);
  border_ = border;
}

void ScreenModel::blank_row(int row, unsigned char attribute) {
  auto first = cells_.begin() + static_cast<std::ptrdiff_t>(index(row, 1));
  std::fill(first, first + kColumns, ScreenCell{' ', attribute});
}

void ScreenModel::leave_console() {
  console_active_ = false;
  console_after_cr_ = false;
}

void ScreenModel::clear_screen() {
  leave_console();
  for (int row = 1; row <= kWindowRows; ++row) blank_row(row, attribute_);
  blank_row(kRows, attribute_);
  row_ = 1;
  column_ = 1;
}

void ScreenModel::print_text(std::string_view text) {
  leave_console();
  // At column 75 a text of 10 would need 74 + 10 = 84 columns, so it starts on a new row; at
  // column 71 it ends exactly at 80 and stays. In column 1 a new row would gain nothing, so a
  // longer text is left to wrap in put.
  if (column_ - 1 + static_cast<long>(text.size()) > kColumns && column_ != 1) line_end();
  write(text);
}

void ScreenModel::print_line(std::string_view text) {
  print_text(text);
  line_end();
}

void ScreenModel::write(std::string_view text) {
  for (char c : text) write_char(static_cast<unsigned char>(c));
}

void ScreenModel::put(unsigned char byte) {
  // Column 81 means the row is full but not yet ended. Waiting for the next character keeps a text
  // that ends in column 80 of row 24 from scrolling, and lets a line end after it move down one
  // row, not two.
  if (column_ > kColumns) line_end();
  cells_[index(row_, column_)] = ScreenCell{byte, attribute_};
  ++column_;
  if (listener_) listener_->on_char(byte);
}

void ScreenModel::write_char(unsigned char byte) {
  leave_console();
  switch (byte) {
    case 7:
      if (listener_) listener_->on_bell();
      return;
    case 9:
      if (column_ > kColumns) line_end();
      // From column 1 this puts 8 blanks and stops at column 9; the listener gets the blanks, not
      // a tab.
      do put(' ');
      while ((column_ - 1) % 8 != 0 && column_ <= kColumns);
      return;
    case 10:
    case 13:
      line_end();
      return;
    case 11:
      row_ = 1;
      column_ = 1;
      return;
    case 12:
      clear_screen();
      return;
    case 28:
      if (column_ < kColumns) ++column_;
      return;
    case 29:
      // Column 81 counts as 80 here, so a step left from a full row lands on 79.
      column_ = std::max(1, std::min(column_, kColumns) - 1);
      return;
    case 30:
      if (row_ > 1) --row_;
      return;
    case 31:
      if (row_ < kWindowRows) ++row_;
      return;
    default:
      put(byte);
  }
}

void ScreenModel::line_end() {
  leave_console();
  if (listener_) listener_->on_line_end();
  if (row_ == kWindowRows) {
    scroll_window();
  } else {
    ++row_;
  }
  column_ = 1;
}

void ScreenModel::scroll_window() {
  auto first = cells_.begin();
  // Source and target overlap; a forward copy is right because the target starts first. Row 25
  // lies outside the range and stays.
  std::copy(first + kColumns, first + kWindowRows * kColumns, first);
  blank_row(kWindowRows, attribute_);
  ++window_scrolls_;
}

void ScreenModel::set_position(int row, int column) {
  leave_console();
  row_ = std::clamp(row, 1, kWindowRows);
  column_ = std::clamp(column, 1, kColumns + 1);
}

std::pair<int, int> ScreenModel::cursor() const {
  if (console_active_) return {console_row_, std::min(console_column_, kColumns)};
  return {row_, std::min(column_, kColumns)};
}

void ScreenModel::console_line_end() {
  if (console_row_ == kRows) {
    auto first = cells_.begin();
    std::copy(first + kColumns, cells_.end(), first);
    blank_row(kRows, attribute_);
  } else {
    ++console_row_;
  }
  console_column_ = 1;
}

void ScreenModel::write_console(std::string_view bytes) {
  if (!console_active_) {
    console_active_ = true;
    console_row_ = row_;
    console_column_ = std::min(column_, kColumns);
  }
  auto put_console = [this](unsigned char byte) {
    if (console_column_ > kColumns) console_line_end();
    cells_[index(console_row_, console_column_)].byte = byte;
    ++console_column_;
  };
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // The flag outlives the call, so a CR at the end of one piece and an LF at the start of the
    // next still make one line end.
    if (console_after_cr_ && byte == 10) {
      console_after_cr_ = false;
      continue;
    }
    console_after_cr_ = false;
    switch (byte) {
      case 13:
        console_line_end();
        console_after_cr_ = true;
        break;
      case 10:
        console_line_end();
        break;
      case 7:
        if (listener_) listener_->on_bell();
        break;
      case 8:
        console_column_ = std::max(1, std::min(console_column_, kColumns) - 1);
        break;
      case 9:
        do put_console(' ');
        while ((console_column_ - 1) % 8 != 0 && console_column_ <= kColumns);
        break;
      default:
        put_console(byte);
    }
  }
}

void ScreenModel::take_cursor_as_position() {
  if (!console_active_) return;
  const int row = console_row_;
  const int column = console_column_;
  leave_console();
  // The window has no row 25, so row 24 stands in and line_end scrolls rows 1..24, leaving the
  // position at row 24, column 1. line_end also tells the listener, so a caller that wants nothing
  // printed must detach it first.
  if (row == kRows) {
    row_ = kWindowRows;
    column_ = column;
    line_end();
  } else {
    row_ = row;
    column_ = column;
  }
}

std::string ScreenModel::row_bytes(int row) const {
  std::string bytes;
  for (int column = 1; column <= kColumns; ++column) {
    bytes.push_back(static_cast<char>(cell(row, column).byte));
  }
  return bytes;
}

}  // namespace owl
