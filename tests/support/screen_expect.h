// What a test expects of the screen: its rows as text, and the PC colours of its characters
// by the one rule the terminal host keeps.
#pragma once

#include <string>
#include <vector>

#include "tests/support/pty_screen.h"

namespace owl::testing {

// The terminal's colour number of PC colour 0..7, the same colour by name (the ANSI order
// differs: PC 1 is blue, ANSI 1 is red).
int terminal_colour_by_name(int pc);

// Whether the cell shows PC colour 0..15: the same colour by name; a bright one (8 to 15) is
// the terminal's bright colour or, on a terminal with only 8 colours, its plain one in bold.
// A plain one is never bold, since bold shows bright on such a terminal.
bool shows_colour(const Cell& cell, int pc);

// The text padded with blanks to a row's 80 columns.
std::string padded(std::string text);

// The rows from first_row on show these texts, each padded to 80 columns.
void expect_rows(const PtyScreen& screen, const std::vector<std::string>& rows, int first_row = 1);

// Rows first_row..25 are blank.
void expect_blank_from(const PtyScreen& screen, int first_row);

// Every character shown in columns from..to of the row shows the PC colour, on an explicit
// black; at least one character is shown there.
void expect_colour(const PtyScreen& screen, int row, int from, int to, int pc);

// A character in a column of a row, in the terminal's own colour numbers.
struct CellShown {
  int column;
  char32_t character;
  int fg, bg;
};

// Each cell of the row shows its character in its colours, not blinking.
void expect_cells(const PtyScreen& screen, int row, const std::vector<CellShown>& cells);

}  // namespace owl::testing
