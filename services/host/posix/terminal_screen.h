// The terminal's drawn screen: the 80x25 screen drawn at the top left of the terminal through
// its terminfo description, only the cells that changed, each with the shortest sequences the
// description allows; PC colours by name, code page 437 glyphs as UTF-8. Nothing is drawn
// outside the 80x25 area, nor outside the terminal when it is smaller than the screen.
#pragma once

#include <array>
#include <string>

#include "services/host/drawn_screen.h"
#include "services/host/host.h"
#include "services/screen_cells.h"

namespace owl::host::posix {

class TerminalScreen final : public DrawnScreen {
 public:
  // terminfo::setup must have succeeded for the terminal on the stream; typed keys arrive on
  // the terminal's input.
  TerminalScreen(host::Terminal& terminal, host::Stream stream);

  // For a SIGWINCH handler: the next show measures the terminal again and draws all.
  static void window_changed(int signal_number);

  void show(const ScreenView& model) override;
  void before_child(const ScreenView& model) override;
  void after_child(const ScreenView& model, bool signalled) override;
  void finish(const ScreenView& model) override;

  // What restores the display when a signal ends the run: plain attributes, the cursor
  // shown and put below the screen.
  std::string exit_bytes() const;

 private:
  std::string move_bytes(int from_row, int from_column, int row, int column) const;
  std::string attribute_bytes(unsigned char attribute) const;
  std::string background_bytes(unsigned char attribute) const;
  void move_to(int row, int column);
  void use_attribute(unsigned char attribute);
  void use_background(unsigned char attribute);
  void measure();
  bool erases_in_colour() const;
  bool erases_whole_screen(const ScreenView& model) const;
  bool differs(int row, int column, const ScreenView& model) const;
  void draw_row(const ScreenView& model, int row, int columns);
  int blank_run_end(const ScreenView& model, int row, int column, int columns) const;
  int next_to_draw(const ScreenView& model, int row, int after, int columns) const;
  std::string erase_bytes(int column, int count) const;
  void write_cell(const ScreenView& model, int row, int column);

  host::Terminal& host_;
  host::Stream stream_;
  int rows_ = screen_rows;
  int columns_ = screen_columns;
  bool wraps_late_ = true;         // the terminal waits before wrapping at its last column
  bool erases_in_colour_ = false;  // erased cells take the current background (bce)
  int colors_ = 0;
  std::array<ScreenCell, screen_rows * screen_columns> shown_{};
  bool shown_valid_ = false;
  bool cleared_ = false;
  int attribute_ = -1;                        // the terminal's current attribute; -1 unknown
  int cursor_row_ = -1, cursor_column_ = -1;  // 1-based; -1 unknown; columns_ + 1: wrap due
  std::string out_;
};

}  // namespace owl::host::posix
