#include "services/host/posix/terminal_screen.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <vector>

#include "services/code_page.h"
#include "services/host/host.h"
#include "services/host/posix/terminfo.h"

namespace owl::host::posix {
namespace {

std::atomic<int> g_window_changed{0};

// The terminal's colour number of a PC colour 0..7 (the ANSI order puts red before blue).
int ansi_colour(int pc) {
  static constexpr int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return order[pc & 7];
}

int foreground(int attribute) {
  return attribute & 15;
}
int background(int attribute) {
  return (attribute >> 4) & 7;
}
bool blinks(int attribute) {
  return (attribute & 128) != 0;
}

// A cell that shows only its background: its foreground and blinking cannot be seen.
bool is_blank(const ScreenCell& cell) {
  return cell.byte == ' ' || cell.byte == 0;
}

// Whether two cells look the same on the terminal.
bool looks_same(const ScreenCell& a, const ScreenCell& b) {
  return a == b ||
         (is_blank(a) && is_blank(b) && background(a.attribute) == background(b.attribute));
}

void append_glyph(std::string& out, unsigned char byte) {
  if (byte >= 32 && byte < 127) {
    out += static_cast<char>(byte);
    return;
  }
  append_utf8(out, unicode_from_cp437(byte));
}

std::size_t glyph_size(unsigned char byte) {
  std::string glyph;
  append_glyph(glyph, byte);
  return glyph.size();
}

std::string capability(const char* name) {
  std::string bytes;
  terminfo::append(bytes, name);
  return bytes;
}

std::string capability(const char* name, int first) {
  std::string bytes;
  terminfo::append(bytes, name, first);
  return bytes;
}

// The shorter candidate; an empty one counts only where it is the only one.
void keep_shorter(std::string& best, std::string candidate) {
  if (!candidate.empty() && (best.empty() || candidate.size() < best.size())) {
    best = std::move(candidate);
  }
}

}  // namespace

TerminalScreen::TerminalScreen(host::Terminal& terminal, host::Stream stream)
    : host_(terminal), stream_(stream) {
  colors_ = std::max(0, terminfo::number("colors"));
  wraps_late_ = terminfo::flag("xenl");
  erases_in_colour_ = terminfo::flag("bce");
  measure();
}

void TerminalScreen::window_changed(int) {
  g_window_changed.store(1);
  // Long work between waits draws it again at its next check_break.
  host::break_pending.fetch_or(host::resize_flag);
}

void TerminalScreen::measure() {
  int rows = 0, columns = 0;
  if (host_.size(rows, columns)) {
    rows_ = rows;
    columns_ = columns;
  }
}

// The shortest bytes that take the cursor from where it stands to the cell: an address, or
// steps down and along from a known place.
std::string TerminalScreen::move_bytes(int from_row, int from_column, int row, int column) const {
  if (row == from_row && column == from_column) return {};  // never so when the place is unknown
  std::string best;
  terminfo::append(best, "cup", row - 1, column - 1);
  if (row == 1 && column == 1) keep_shorter(best, capability("home"));
  if (from_row < 0 || from_column < 0) return best;
  const bool wrap_due = from_column > columns_;  // only a return or an address is safe then

  struct Step {
    std::string bytes;
    int column;
  };
  std::vector<Step> down;
  if (row == from_row) {
    down.push_back({"", from_column});
  } else if (row > from_row) {
    const int lines = row - from_row;
    // A line feed may also return the carriage (the terminal's output setting): only from
    // column 1 or after a return.
    const std::string line = capability("cud1");
    if (!line.empty() && lines <= screen_rows) {
      std::string bytes = from_column == 1 ? "" : capability("cr");
      if (from_column == 1 || !bytes.empty()) {
        for (int i = 0; i < lines; ++i) bytes += line;
        down.push_back({bytes, 1});
      }
    }
    if (!wrap_due) {
      const std::string bytes = capability("cud", lines);
      if (!bytes.empty()) down.push_back({bytes, from_column});
    }
  }
  for (const Step& step : down) {
    std::string along;
    if (step.column == column) {
      if (step.bytes.empty()) continue;
      keep_shorter(best, step.bytes);
      continue;
    }
    if (column == 1) keep_shorter(along, capability("cr"));
    if (column > step.column && step.column <= columns_) {
      keep_shorter(along, capability("cuf", column - step.column));
    }
    keep_shorter(along, capability("hpa", column - 1));
    if (column > 1) {
      const std::string from_start = capability("cr");
      const std::string forward = capability("cuf", column - 1);
      if (!from_start.empty() && !forward.empty()) keep_shorter(along, from_start + forward);
    }
    if (!along.empty()) keep_shorter(best, step.bytes + along);
  }
  return best;
}

void TerminalScreen::move_to(int row, int column) {
  out_ += move_bytes(cursor_row_, cursor_column_, row, column);
  cursor_row_ = row;
  cursor_column_ = column;
}

// The fewest attribute changes from the terminal's attribute to this one. Only a reset turns
// blinking or bold off, and a reset brings the terminal's own colours back.
std::string TerminalScreen::attribute_bytes(unsigned char attribute) const {
  if (attribute == attribute_) return {};
  const int fg = foreground(attribute);
  const int bg = background(attribute);
  const bool bold_bright = colors_ < 16;  // eight colours: the bright forms are the bold ones
  bool reset = attribute_ < 0;
  if (!reset && blinks(attribute_) && !blinks(attribute)) reset = true;
  if (!reset && bold_bright && foreground(attribute_) >= 8 && fg < 8) reset = true;

  std::string out;
  const int from = reset ? -1 : attribute_;
  if (reset) terminfo::append(out, "sgr0");
  if (blinks(attribute) && (reset || !blinks(from))) terminfo::append(out, "blink");
  if (bold_bright && fg >= 8 && (reset || foreground(from) < 8)) terminfo::append(out, "bold");
  if (colors_ >= 16) {
    if (reset || foreground(from) != fg) {
      terminfo::append(out, "setaf", ansi_colour(fg) + (fg >= 8 ? 8 : 0));
    }
  } else if (colors_ >= 8 && (reset || (foreground(from) & 7) != (fg & 7))) {
    terminfo::append(out, "setaf", ansi_colour(fg));
  }
  if (colors_ >= 8 && (reset || background(from) != bg)) {
    terminfo::append(out, "setab", ansi_colour(bg));
  }
  return out;
}

// For a blank cell only the background counts.
std::string TerminalScreen::background_bytes(unsigned char attribute) const {
  if (attribute_ < 0) return attribute_bytes(attribute);
  if (colors_ < 8 || background(attribute_) == background(attribute)) return {};
  return capability("setab", ansi_colour(background(attribute)));
}

void TerminalScreen::use_attribute(unsigned char attribute) {
  out_ += attribute_bytes(attribute);
  attribute_ = attribute;
}

void TerminalScreen::use_background(unsigned char attribute) {
  const std::string bytes = background_bytes(attribute);
  if (attribute_ < 0) {
    attribute_ = attribute;
  } else if (!bytes.empty()) {
    attribute_ = (attribute_ & ~0x70) | (attribute & 0x70);
  }
  out_ += bytes;
}

bool TerminalScreen::differs(int row, int column, const ScreenView& model) const {
  // A terminal that wraps at once would scroll on its last cell.
  if (!wraps_late_ && row == rows_ && column == columns_) return false;
  return !shown_valid_ || !looks_same(shown_[cell_index(row, column)], model.cell(row, column));
}

int TerminalScreen::next_to_draw(const ScreenView& model, int row, int after, int columns) const {
  for (int column = after + 1; column <= columns; ++column) {
    if (differs(row, column, model)) return column;
  }
  return 0;
}

// The last cell of the blanks in one background from column on that still has to be drawn.
int TerminalScreen::blank_run_end(const ScreenView& model, int row, int column, int columns) const {
  const int bg = background(model.cell(row, column).attribute);
  int end = column;
  while (end < columns && is_blank(model.cell(row, end + 1)) &&
         background(model.cell(row, end + 1).attribute) == bg) {
    ++end;
  }
  while (end > column && !differs(row, end, model)) --end;
  return end;
}

// Count blanks erased at the cursor in the current background; empty when the terminal's
// erase does not take that background. To the end of the line only when the line ends at the
// screen's edge, so that no cell beside the screen is touched.
std::string TerminalScreen::erase_bytes(int column, int count) const {
  if (!erases_in_colour_) return {};
  std::string best = capability("ech", count);
  if (column + count - 1 == columns_) keep_shorter(best, capability("el"));
  return best;
}

void TerminalScreen::write_cell(const ScreenView& model, int row, int column) {
  const ScreenCell& cell = model.cell(row, column);
  append_glyph(out_, cell.byte);
  shown_[cell_index(row, column)] = cell;
  if (column < columns_) {
    ++cursor_column_;
  } else if (wraps_late_) {
    cursor_column_ = columns_ + 1;
  } else {
    cursor_row_ = cursor_column_ = -1;
  }
}

void TerminalScreen::draw_row(const ScreenView& model, int row, int columns) {
  int column = next_to_draw(model, row, 0, columns);
  while (column != 0) {
    move_to(row, column);
    const ScreenCell& cell = model.cell(row, column);
    int last = column;
    if (is_blank(cell)) {
      use_background(cell.attribute);
      last = blank_run_end(model, row, column, columns);
      const int count = last - column + 1;
      const int next = next_to_draw(model, row, last, columns);
      const std::string erase = erase_bytes(column, count);
      bool erased = false;
      if (!erase.empty()) {
        // Erasing leaves the cursor where it was; spaces take it past the run.
        std::size_t spaces = static_cast<std::size_t>(count);
        std::size_t erasing = erase.size();
        if (next != 0) {
          erasing += move_bytes(row, column, row, next).size();
          spaces += move_bytes(row, last + 1, row, next).size();
        }
        if (erasing < spaces) {
          out_ += erase;
          for (int c = column; c <= last; ++c) shown_[cell_index(row, c)] = model.cell(row, c);
          erased = true;
        }
      }
      if (!erased) {
        for (int c = column; c <= last; ++c) write_cell(model, row, c);
      }
    } else {
      use_attribute(cell.attribute);
      write_cell(model, row, column);
    }
    column = next_to_draw(model, row, last, columns);
    if (column == 0 || cursor_row_ != row || cursor_column_ > columns) continue;
    // Cells that already show right are written again when that is shorter than a move.
    std::size_t bridge = 0;
    bool bridgeable = true;
    for (int c = cursor_column_; c < column && bridgeable; ++c) {
      const ScreenCell& gap = model.cell(row, c);
      bridgeable = is_blank(gap) ? background(gap.attribute) == background(attribute_)
                                 : gap.attribute == attribute_;
      bridge += glyph_size(gap.byte);
    }
    if (bridgeable && cursor_column_ < column &&
        bridge < move_bytes(cursor_row_, cursor_column_, row, column).size()) {
      for (int c = cursor_column_; c < column; ++c) write_cell(model, row, c);
    }
  }
}

// Whether the erase of the display fills the screen's cells in the current background: the
// terminal says so and is exactly the screen's size (nothing beside the screen is painted).
bool TerminalScreen::erases_in_colour() const {
  return erases_in_colour_ && rows_ == screen_rows && columns_ == screen_columns &&
         terminfo::text("clear") != nullptr;
}

// A screen of blanks in one background, on a terminal of exactly the screen's size whose erase
// takes the background, is one erase of the display; not when it already shows so.
bool TerminalScreen::erases_whole_screen(const ScreenView& model) const {
  if (!erases_in_colour()) return false;
  const int bg = background(model.cell(1, 1).attribute);
  bool shown = cleared_ && shown_valid_;
  for (int row = 1; row <= screen_rows; ++row) {
    for (int column = 1; column <= screen_columns; ++column) {
      const ScreenCell& cell = model.cell(row, column);
      if (!is_blank(cell) || background(cell.attribute) != bg) return false;
      shown = shown && looks_same(shown_[cell_index(row, column)], cell);
    }
  }
  return !shown;
}

void TerminalScreen::show(const ScreenView& model) {
  if (g_window_changed.exchange(0) != 0) {
    measure();
    shown_valid_ = false;
    cleared_ = false;
  }
  const bool one_erase = erases_whole_screen(model);
  if (!cleared_ || one_erase) {
    // What the terminal held before is not part of the screen. Where the erase takes the
    // background, the first cell's background is erased in, and only the rest drawn.
    const bool in_colour = one_erase || erases_in_colour();
    if (!cleared_) {
      terminfo::append(out_, "sgr0");
      attribute_ = -1;
    }
    if (in_colour) use_background(model.cell(1, 1).attribute);
    terminfo::append(out_, "clear");
    cursor_row_ = cursor_column_ = 1;
    cleared_ = true;
    shown_valid_ = in_colour;
    if (in_colour) {
      const ScreenCell blank{' ', model.cell(1, 1).attribute};
      shown_.fill(blank);
    }
  }
  const int rows = std::min(rows_, screen_rows);
  const int columns = std::min(columns_, screen_columns);
  for (int row = 1; row <= rows; ++row) draw_row(model, row, columns);
  shown_valid_ = true;
  for (int bells = model.bells; bells > 0; --bells) {
    if (terminfo::text("bel") != nullptr) {
      terminfo::append(out_, "bel");
    } else {
      out_ += '\a';
    }
  }
  auto [row, column] = model.cursor();
  move_to(std::min(row, rows), std::min(column, columns));
  if (!out_.empty()) host_.write_output(stream_, out_);
  out_.clear();
}

void TerminalScreen::before_child(const ScreenView& model) {
  show(model);
  terminfo::append(out_, "sgr0");
  attribute_ = -1;
  host_.write_output(stream_, out_);
  out_.clear();
}

void TerminalScreen::after_child(const ScreenView& model, bool signalled) {
  // The child's output came through the model, so the terminal shows what was drawn, unless
  // keys typed meanwhile were echoed, or the key that ended the child by a signal (^C, which
  // also moved the cursor): then every cell is drawn again in place.
  if (signalled || host_.wait_input(0) != host::Terminal::Wait::timeout) {
    shown_valid_ = false;
    cursor_row_ = cursor_column_ = -1;
  }
  show(model);
}

std::string TerminalScreen::exit_bytes() const {
  std::string bytes;
  terminfo::append(bytes, "sgr0");
  terminfo::append(bytes, "cnorm");
  terminfo::append(bytes, "cup", std::min(rows_, screen_rows) - 1, 0);
  bytes += "\r\n";
  return bytes;
}

void TerminalScreen::finish(const ScreenView& model) {
  show(model);
  host_.write_output(stream_, exit_bytes());
  attribute_ = -1;
  cursor_row_ = cursor_column_ = -1;
}

}  // namespace owl::host::posix
