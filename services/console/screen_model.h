// The PC text screen as data: 80x25 cells of a byte and an attribute, the output position of
// the text window (rows 1..24) and the console output path (all 25 rows). Every screen rule
// lives here; a backend only shows the result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "services/screen_cells.h"

namespace owl {

// Follows what is printed as plain text (the stream backend is one).
class ScreenListener {
 public:
  virtual ~ScreenListener() = default;
  virtual void on_char(unsigned char byte) = 0;  // a character shown in the text window
  virtual void on_line_end() = 0;                // every line end of the text window
  virtual void on_bell() = 0;
};

class ScreenModel {
 public:
  static constexpr int kRows = screen_rows;
  static constexpr int kColumns = screen_columns;
  static constexpr int kWindowRows = window_rows;

  ScreenModel();

  void set_listener(ScreenListener* listener) { listener_ = listener; }
  ScreenListener* listener() const { return listener_; }

  // The attribute byte of a colour: background mod 8 times 16, foreground mod 16, and 128
  // for a foreground of 16 or more (blinking).
  static unsigned char attribute_of(int foreground, int background);

  // Colour for following output; ranges are the caller's concern.
  void set_color(int foreground, int background, int border);
  unsigned char attribute() const { return attribute_; }
  int border() const { return border_; }

  // Rows 1..24 then row 25 blank in the current colour; output position row 1, column 1.
  void clear_screen();

  // The fit rule, then the text written at the output position.
  void print_text(std::string_view text);
  // print_text, then one line end.
  void print_line(std::string_view text);

  // Text written at the output position without the fit rule; control codes act.
  void write(std::string_view text);
  void write_char(unsigned char byte);
  // Column 1 of the next row; on row 24 rows 1..24 scroll up instead.
  void line_end();
  // Rows 1..24 up by one, the new row 24 blank in the current colour.
  void scroll_window();

  // The console output path: at the visible cursor, over all 25 rows; CR, LF or CR LF is
  // one line end; a line end on row 25 scrolls the whole screen. Cells keep their colours.
  void write_console(std::string_view bytes);

  // Output position: row 1..24, column 1..81 (81: column 80 was just written).
  int row() const { return row_; }
  int column() const { return column_; }
  void set_position(int row, int column);

  // The visible cursor (row 1..25, column 1..80).
  std::pair<int, int> cursor() const;

  // After a child program: the visible cursor becomes the output position; one line end first
  // when it is on row 25.
  void take_cursor_as_position();

  const ScreenCell& cell(int row, int column) const { return cells_[index(row, column)]; }
  const ScreenCells& cells() const { return cells_; }
  // Bytes of a row (1..25), 80 of them.
  std::string row_bytes(int row) const;

  // How often the text window has scrolled; lets an editor follow its text.
  std::uint64_t window_scrolls() const { return window_scrolls_; }

 private:
  static std::size_t index(int row, int column) {
    return static_cast<std::size_t>((row - 1) * kColumns + (column - 1));
  }
  void blank_row(int row, unsigned char attribute);
  void put(unsigned char byte);
  void console_line_end();
  void leave_console();

  ScreenCells cells_{};
  ScreenListener* listener_ = nullptr;
  unsigned char attribute_ = 7;
  int border_ = 0;
  int row_ = 1;
  int column_ = 1;
  // The console path's own cursor, in force from its first write until the next window output.
  bool console_active_ = false;
  int console_row_ = 1;
  int console_column_ = 1;
  bool console_after_cr_ = false;
  std::uint64_t window_scrolls_ = 0;
};

}  // namespace owl
