// The PC text screen's cells as plain data, and what a backend needs to show them: the
// cells, the visible cursor and the bells rung since the last view.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

namespace owl {

inline constexpr int screen_rows = 25;
inline constexpr int screen_columns = 80;
inline constexpr int window_rows = 24;  // the text window: rows 1..24

struct ScreenCell {
  unsigned char byte = ' ';
  unsigned char attribute = 7;
  bool operator==(const ScreenCell&) const = default;
};

using ScreenCells = std::array<ScreenCell, screen_rows * screen_columns>;

// Where a cell (row 1..25, column 1..80) stands in ScreenCells.
constexpr std::size_t cell_index(int row, int column) {
  return static_cast<std::size_t>((row - 1) * screen_columns + (column - 1));
}

// The screen as a backend shows it, every rule of the screen already applied.
struct ScreenView {
  const ScreenCells* cells = nullptr;
  int cursor_row = 1;     // the visible cursor, 1..25
  int cursor_column = 1;  // 1..80
  int bells = 0;          // rung since the last view shown

  const ScreenCell& cell(int row, int column) const { return (*cells)[cell_index(row, column)]; }
  std::pair<int, int> cursor() const { return {cursor_row, cursor_column}; }
};

}  // namespace owl
