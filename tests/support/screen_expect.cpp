/*
 * Checks a pseudo-terminal's screen, by one-based rows and columns, against expected text and
 * colours. It reads the screen as it stands and pumps no output, so a test waits for the program's
 * drawing first. Mismatches are non-fatal gtest failures, so one call goes on to report later rows
 * or cells too.
 */
#include "tests/support/screen_expect.h"

#include <gtest/gtest.h>

namespace owl::testing {

int terminal_colour_by_name(int pc) {
  // Swaps the blue and red bits: PC 3 (011) becomes 6 (110). The modulo folds bright colours onto
  // their plain ones, so PC 12 gives 1.
  constexpr int by_name[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return by_name[pc % 8];
}

bool shows_colour(const Cell& cell, int pc) {
  const int plain = terminal_colour_by_name(pc);
  if (pc < 8) return cell.fg == plain && !cell.bold;
  // For PC 12, plain is 1: foreground 9 passes, and so does 1 in bold.
  return cell.fg == plain + 8 || (cell.fg == plain && cell.bold);
}

std::string padded(std::string text) {
  // Counts bytes and cuts longer text, so this fits ASCII rows of up to 80 characters.
  text.resize(80, ' ');
  return text;
}

void expect_rows(const PtyScreen& screen, const std::vector<std::string>& rows, int first_row) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int row = first_row + static_cast<int>(i);
    EXPECT_EQ(screen.row_text(row), padded(rows[i])) << "row " << row << "\n"
                                                     << screen.screen_text();
  }
}

void expect_blank_from(const PtyScreen& screen, int first_row) {
  for (int row = first_row; row <= 25; ++row) {
    EXPECT_EQ(screen.row_text(row), padded("")) << "row " << row;
  }
}

void expect_colour(const PtyScreen& screen, int row, int from, int to, int pc) {
  int seen = 0;
  for (int col = from; col <= to; ++col) {
    const Cell cell = screen.cell(row, col);
    // A blank shows no foreground; skipping it uncounted lets an empty range fail at the end.
    if (cell.chars == U" " || cell.chars.empty()) continue;
    ++seen;
    EXPECT_TRUE(shows_colour(cell, pc)) << "row " << row << " column " << col << ": fg " << cell.fg
                                        << " bold " << cell.bold << ", expected PC colour " << pc;
    EXPECT_EQ(cell.bg, 0) << "row " << row << " column " << col;
  }
  EXPECT_GT(seen, 0) << "nothing shown in row " << row << " columns " << from << ".." << to;
}

void expect_cells(const PtyScreen& screen, int row, const std::vector<CellShown>& cells) {
  for (const CellShown& e : cells) {
    const Cell cell = screen.cell(row, e.column);
    EXPECT_EQ(cell.chars, std::u32string(1, e.character))
        << "row " << row << " column " << e.column;
    EXPECT_EQ(cell.fg, e.fg) << "row " << row << " column " << e.column;
    EXPECT_EQ(cell.bg, e.bg) << "row " << row << " column " << e.column;
    EXPECT_FALSE(cell.blink) << "row " << row << " column " << e.column;
  }
}

}  // namespace owl::testing
