/*
 * Exercises an in-memory screen of 25 rows and 80 columns through its two ways of writing.
 * Printing puts text at the output position in the current colour and scrolls only rows 1 to 24.
 * Console writing starts at the visible cursor, keeps the colours already in the cells and scrolls
 * all 25 rows. After console output, take_cursor_as_position brings the output position to the
 * cursor, so that printing can go on from there. Each test starts from a fresh model.
 */
#include "services/console/screen_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace owl {
namespace {

std::string text_of(int length, char c = 'x') {
  return std::string(static_cast<size_t>(length), c);
}

// Strips trailing blanks so rows compare readably.
std::string shown(const ScreenModel& model, int row) {
  std::string bytes = model.row_bytes(row);
  // On a blank row find_last_not_of gives npos, and adding 1 wraps it to 0, so the whole string is
  // erased and the row compares equal to "".
  bytes.erase(bytes.find_last_not_of(' ') + 1);
  return bytes;
}

// Only the listed rows are compared, and an empty string demands a blank row. Column 81 means that
// a row is full but its wrap has not happened yet.
struct FitCase {
  const char* name;
  std::function<void(ScreenModel&)> steps;
  std::vector<std::string> rows;  // rows 1.. as shown
  int row, column;                // output position after
};

TEST(ScreenModel, FitRuleAndColumn81) {
  const FitCase cases[] = {
      {"64 then 67 starts the second text on the next row",
       [](ScreenModel& m) {
         m.print_text(text_of(64, 'a'));
         m.print_line(text_of(67, 'b'));
       },
       {text_of(64, 'a'), text_of(67, 'b'), ""},
       3,
       1},
      {"8, 64 and 8 fill one row exactly",
       [](ScreenModel& m) {
         m.print_text(text_of(8, 'a'));
         m.print_text(text_of(64, 'b'));
         m.print_line(text_of(8, 'c'));
       },
       {text_of(8, 'a') + text_of(64, 'b') + text_of(8, 'c'), ""},
       2,
       1},
      {"an 80-character line leaves no empty row",
       [](ScreenModel& m) {
         // The line end uses up the pending wrap at column 81: "next" lands on row 2, not row 3.
         m.print_line(text_of(80, 'a'));
         m.print_line("next");
       },
       {text_of(80, 'a'), "next", ""},
       3,
       1},
      {"a text ending in column 80 stays and leaves column 81",
       [](ScreenModel& m) {
         m.print_text(text_of(70, 'a'));
         m.print_text(text_of(10, 'b'));
       },
       {text_of(70, 'a') + text_of(10, 'b'), ""},
       1,
       81},
      {"the next character after column 81 wraps",
       [](ScreenModel& m) {
         m.print_text(text_of(80, 'a'));
         m.write("z");
       },
       {text_of(80, 'a'), "z"},
       2,
       2},
      {"a long text from column 1 wraps in place",
       [](ScreenModel& m) { m.print_text(text_of(100, 'a')); },
       {text_of(80, 'a'), text_of(20, 'a')},
       2,
       21},
      {"the empty print_line gives one empty row",
       [](ScreenModel& m) {
         m.print_line("");
         m.print_line("b");
       },
       {"", "b"},
       3,
       1},
      {"the empty print_text changes nothing, even at column 81",
       [](ScreenModel& m) {
         m.print_text(text_of(80, 'a'));
         m.print_text("");
       },
       {text_of(80, 'a'), ""},
       1,
       81},
      {"the fit rule moves a text that does not fit",
       [](ScreenModel& m) {
         // After "abc" 77 columns are left, one too few for 78 characters, so the text moves whole
         // to row 2 and ends with the position at column 79.
         m.print_text("abc");
         m.print_text(text_of(78, 'b'));
       },
       {"abc", text_of(78, 'b')},
       2,
       79},
      {"tab goes to the next column one more than a multiple of 8",
       [](ScreenModel& m) {
         // The first tab goes from column 3 to 9, where c is put; the next two go from 10 to 17
         // and 25, so x leaves column 26.
         m.write("ab\tc");
         m.write("\t\tx");
       },
       {"ab      c               x"},
       1,
       26},
  };
  for (const auto& c : cases) {
    ScreenModel model;
    c.steps(model);
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(shown(model, static_cast<int>(i) + 1), c.rows[i]) << c.name << ", row " << i + 1;
    }
    EXPECT_EQ(model.row(), c.row) << c.name;
    EXPECT_EQ(model.column(), c.column) << c.name;
  }
}

TEST(ScreenModel, LineEndOnRow24ScrollsRows1To24AndKeepsRow25) {
  ScreenModel model;
  // Printing would scroll at row 24, so row 25 is filled by a console line end from there.
  model.set_position(25 - 1, 1);
  model.write_console("\r\nbottom");  // the console path reaches row 25
  model.set_position(1, 1);
  // The first 23 line ends only move down; the 24th comes on row 24 and causes the single scroll.
  for (int i = 1; i <= 24; ++i) model.print_line("row " + std::to_string(i));
  EXPECT_EQ(model.row(), 24);
  EXPECT_EQ(shown(model, 1), "row 2");
  EXPECT_EQ(shown(model, 23), "row 24");
  EXPECT_EQ(shown(model, 24), "");
  EXPECT_EQ(shown(model, 25), "bottom");
  EXPECT_EQ(model.window_scrolls(), 1u);

  model.set_color(14, 1, 0);
  model.print_line("new");  // the new row 24 is blank in the current colour
  EXPECT_EQ(shown(model, 23), "new");
  // 0x1E is background 1 times 16 plus foreground 14. Column 80 lies beyond the printed text, so
  // this checks the fill of the new row.
  EXPECT_EQ(model.cell(24, 80).attribute, 0x1E);
  EXPECT_EQ(shown(model, 25), "bottom");
}

TEST(ScreenModel, ClearScreenBlanksAll25RowsInTheCurrentColour) {
  ScreenModel model;
  model.print_line("something");
  model.write_console("\r\n\r\n");
  model.set_color(2, 4, 0);
  model.clear_screen();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(model.cell(row, column), (ScreenCell{' ', 0x42})) << row << "," << column;
    }
  }
  EXPECT_EQ(model.row(), 1);
  EXPECT_EQ(model.column(), 1);
  EXPECT_EQ(model.cursor(), std::make_pair(1, 1));
}

// The low four bits of the foreground go to bits 0 to 3, its 16 to bit 7, and the low three bits
// of the background to bits 4 to 6. So 18 on 0 gives 0x82, and 4 on 9 gives 0x14 because 9 is cut
// to 1.
TEST(ScreenModel, AttributeByte) {
  struct {
    int fg, bg;
    int attribute;
  } const cases[] = {{7, 0, 0x07},  {15, 0, 0x0F},  {14, 1, 0x1E}, {4, 9, 0x14},
                     {18, 0, 0x82}, {31, 15, 0xFF}, {16, 7, 0xF0}};
  for (auto c : cases) {
    EXPECT_EQ(ScreenModel::attribute_of(c.fg, c.bg), c.attribute) << c.fg << " on " << c.bg;
  }
  ScreenModel model;
  model.set_color(20, 0, 0);
  model.print_text("b");
  EXPECT_EQ(model.cell(1, 1), (ScreenCell{'b', 0x84}));
}

TEST(ScreenModel, ConsolePathWritesAtTheVisibleCursorOverAll25Rows) {
  ScreenModel model;
  model.set_color(4, 0, 0);
  model.print_text("abc");
  model.set_color(2, 0, 0);
  model.write_console("X");
  EXPECT_EQ(shown(model, 1), "abcX");
  EXPECT_EQ(model.cell(1, 4).attribute, 7);  // the colour already on the screen
  // CR LF, a lone CR and a lone LF are one line end each.
  model.write_console("\r\n1\r2\n3\r");
  // The model must remember the CR from the write before: this LF completes it, so 4 goes to row 5
  // and not to row 6.
  model.write_console("\n4");  // CR LF split over two writes
  EXPECT_EQ(shown(model, 2), "1");
  EXPECT_EQ(shown(model, 3), "2");
  EXPECT_EQ(shown(model, 4), "3");
  EXPECT_EQ(shown(model, 5), "4");
  EXPECT_EQ(model.cursor(), std::make_pair(5, 2));
  // Down to row 25, then one more line end scrolls the whole screen.
  for (int i = 6; i <= 25; ++i) model.write_console("\r\nline " + std::to_string(i));
  EXPECT_EQ(shown(model, 25), "line 25");
  EXPECT_EQ(shown(model, 1), "abcX");
  model.write_console("\r\nlast");
  EXPECT_EQ(shown(model, 1), "1");
  EXPECT_EQ(shown(model, 24), "line 25");
  EXPECT_EQ(shown(model, 25), "last");
  EXPECT_EQ(model.cursor(), std::make_pair(25, 5));
}

TEST(ScreenModel, ConsolePathStartsAtColumn80AfterAFullRow) {
  ScreenModel model;
  model.print_text(text_of(80, 'a'));
  // The output position is at column 81 here, but the cursor cannot leave the row, so the
  // console's first character replaces the last a and the second one wraps.
  EXPECT_EQ(model.cursor(), std::make_pair(1, 80));
  model.write_console("*B");
  EXPECT_EQ(shown(model, 1), text_of(79, 'a') + "*");
  EXPECT_EQ(shown(model, 2), "B");
}

TEST(ScreenModel, CursorBecomesTheOutputPositionAfterAChild) {
  ScreenModel model;
  model.print_text("abc");
  model.write_console("copied");
  model.take_cursor_as_position();
  // Three printed and six console characters leave the cursor at column 10.
  EXPECT_EQ(model.row(), 1);
  EXPECT_EQ(model.column(), 10);

  // On row 25 the text window gets one line end first.
  for (int i = 0; i < 30; ++i) model.write_console("out " + std::to_string(i) + "\r\n");
  EXPECT_EQ(model.cursor().first, 25);
  model.take_cursor_as_position();
  EXPECT_EQ(model.row(), 24);
  EXPECT_EQ(model.column(), 1);
  EXPECT_EQ(shown(model, 23), "out 29");
  EXPECT_EQ(shown(model, 24), "");
}

// Puts characters, line ends and bells into one string, so a comparison checks their order as well
// as their number.
class Recorder : public ScreenListener {
 public:
  void on_char(unsigned char byte) override { text.push_back(static_cast<char>(byte)); }
  void on_line_end() override { text += "\r\n"; }
  void on_bell() override { text += "<bell>"; }
  std::string text;
};

TEST(ScreenModel, ListenerSeesEveryLineEndIncludingFitAndWrap) {
  ScreenModel model;
  Recorder recorder;
  model.set_listener(&recorder);
  model.print_text(text_of(70, 'a'));
  model.print_line(text_of(20, 'b'));  // fit rule line end
  // Starting at column 1, 80 characters fill the row, and the line end is reported only before the
  // 81st.
  model.print_text(text_of(81, 'c'));  // wrap line end
  model.write("\a");
  model.clear_screen();
  model.write_console("child\r\n");  // not text-window output
  EXPECT_EQ(recorder.text, text_of(70, 'a') + "\r\n" + text_of(20, 'b') + "\r\n" +
                               text_of(80, 'c') + "\r\nc<bell>");
}

}  // namespace
}  // namespace owl
