#include "services/terminal_backend.h"

#include <algorithm>
#include <atomic>

#include "services/key_decoder.h"
#include "services/terminal_host.h"
#include "services/terminfo.h"

namespace owl {
namespace {

std::atomic<int> g_window_changed{0};

// The terminal's colour number of a PC colour 0..7 (the ANSI order puts red before blue).
int ansi_colour(int pc) {
  static constexpr int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return order[pc & 7];
}

// Where a cell of the model stands in shown_.
std::size_t cell_index(int row, int column) {
  return static_cast<std::size_t>((row - 1) * ScreenModel::kColumns + (column - 1));
}

void append_glyph(std::string& out, unsigned char byte) {
  if (byte >= 32 && byte < 127) {
    out += static_cast<char>(byte);
    return;
  }
  const char32_t shown = unicode_from_cp437(byte);
  if (shown < 32 || shown == 127) {
    out += ' ';
  } else {
    append_utf8(out, shown);
  }
}

}  // namespace

TerminalBackend::TerminalBackend(TerminalHost& host, int fd) : host_(host), fd_(fd) {
  colors_ = std::max(0, terminfo::number("colors"));
  wraps_late_ = terminfo::flag("xenl");
  measure();
}

void TerminalBackend::window_changed(int) {
  g_window_changed.store(1);
}

void TerminalBackend::measure() {
  int rows = 0, columns = 0;
  if (host_.size(fd_, rows, columns)) {
    rows_ = rows;
    columns_ = columns;
  }
}

void TerminalBackend::move_to(int row, int column) {
  if (row == cursor_row_ && column == cursor_column_) return;
  terminfo::append(out_, "cup", row - 1, column - 1);
  cursor_row_ = row;
  cursor_column_ = column;
}

void TerminalBackend::use_attribute(unsigned char attribute) {
  if (attribute == attribute_) return;
  const int fg = attribute & 15;
  const int bg = (attribute >> 4) & 7;
  terminfo::append(out_, "sgr0");
  if (attribute & 128) terminfo::append(out_, "blink");
  if (colors_ >= 16) {
    terminfo::append(out_, "setaf", ansi_colour(fg) + (fg >= 8 ? 8 : 0));
  } else {
    // Eight colours: the bright forms are the bold ones.
    if (fg >= 8) terminfo::append(out_, "bold");
    if (colors_ >= 8) terminfo::append(out_, "setaf", ansi_colour(fg));
  }
  if (colors_ >= 8) terminfo::append(out_, "setab", ansi_colour(bg));
  attribute_ = attribute;
}

// Whether an unchanged cell is cheaper written again than jumped over: the cursor stands on
// it and a changed cell follows closely on the same row.
bool TerminalBackend::bridges_gap(const ScreenModel& model, int row, int column,
                                  int columns) const {
  constexpr int kLongestBridge = 4;
  if (row != cursor_row_ || column != cursor_column_) return false;
  for (int next = column + 1; next <= std::min(columns, column + kLongestBridge); ++next) {
    if (!(shown_[cell_index(row, next)] == model.cell(row, next))) return true;
  }
  return false;
}

void TerminalBackend::show(const ScreenModel& model) {
  if (g_window_changed.exchange(0) != 0) {
    measure();
    shown_valid_ = false;
    cleared_ = false;
  }
  if (!cleared_) {
    // What the terminal held before is not part of the screen.
    terminfo::append(out_, "sgr0");
    terminfo::append(out_, "clear");
    attribute_ = -1;
    cursor_row_ = cursor_column_ = -1;
    cleared_ = true;
  }
  const int rows = std::min(rows_, ScreenModel::kRows);
  const int columns = std::min(columns_, ScreenModel::kColumns);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const ScreenCell& cell = model.cell(row, column);
      ScreenCell& was = shown_[cell_index(row, column)];
      if (shown_valid_ && was == cell && !bridges_gap(model, row, column, columns)) continue;
      // A terminal that wraps at once would scroll on its last cell.
      if (!wraps_late_ && row == rows_ && column == columns_) continue;
      move_to(row, column);
      use_attribute(cell.attribute);
      append_glyph(out_, cell.byte);
      was = cell;
      if (column == columns_) {
        cursor_row_ = cursor_column_ = -1;
      } else {
        ++cursor_column_;
      }
    }
  }
  shown_valid_ = true;
  for (; bells_ > 0; --bells_) {
    if (terminfo::text("bel") != nullptr) {
      terminfo::append(out_, "bel");
    } else {
      out_ += '\a';
    }
  }
  auto [row, column] = model.cursor();
  move_to(std::min(row, rows), std::min(column, columns));
  host_.write_output(fd_, out_);
  out_.clear();
}

void TerminalBackend::console_output(ScreenModel& model, std::string_view bytes) {
  model.write_console(bytes);
  show(model);
}

void TerminalBackend::before_child(const ScreenModel& model) {
  show(model);
  terminfo::append(out_, "sgr0");
  attribute_ = -1;
  host_.write_output(fd_, out_);
  out_.clear();
}

void TerminalBackend::after_child(ScreenModel& model) {
  model.take_cursor_as_position();
  // Whatever the child did to the terminal directly is drawn over.
  cleared_ = false;
  shown_valid_ = false;
  show(model);
}

std::string TerminalBackend::exit_bytes() const {
  std::string bytes;
  terminfo::append(bytes, "sgr0");
  terminfo::append(bytes, "cnorm");
  terminfo::append(bytes, "cup", std::min(rows_, ScreenModel::kRows) - 1, 0);
  bytes += "\r\n";
  return bytes;
}

void TerminalBackend::finish(const ScreenModel& model) {
  show(model);
  host_.write_output(fd_, exit_bytes());
  attribute_ = -1;
  cursor_row_ = cursor_column_ = -1;
}

}  // namespace owl
