// The one colour rule of the screen tests: PC colours by name, bright as bold on 8 colours.
#include "tests/support/screen_expect.h"

#include <gtest/gtest.h>

#include "services/pc_colours.h"

namespace owl::testing {
namespace {

// The wanted colour is a PC colour and the cell holds the terminal's number, so the table keeps
// pairs where the two numberings could be confused, such as blue, which must match 4 and not 1.
TEST(ColourRule, AcceptsExactlyTheColourByNameAndBrightAsBold) {
  struct Case {
    const char* what;
    int pc;
    int fg;
    bool bold;
    bool shows;
  };
  // A bright colour passes by its own number whatever the bold flag, or by the plain number in
  // bold: yellow accepts 11 either way, but 3 only in bold. A plain colour passes only without
  // bold, so white refuses 7 in bold.
  const Case cases[] = {
      {"green by name", pc_colour::green, 2, false, true},
      {"blue is the terminal's 4", pc_colour::blue, 4, false, true},
      {"blue by number is red", pc_colour::blue, 1, false, false},
      {"brown as the terminal's yellow", pc_colour::brown, 3, false, true},
      {"light grey as white", pc_colour::white, 7, false, true},
      {"a plain colour in bold shows bright", pc_colour::white, 7, true, false},
      {"the bright colour for a plain one", pc_colour::white, 15, false, false},
      {"yellow on 16 colours", pc_colour::yellow, 11, false, true},
      {"yellow on 16 colours, bold too", pc_colour::yellow, 11, true, true},
      {"yellow as bold brown on 8 colours", pc_colour::yellow, 3, true, true},
      {"plain brown for yellow", pc_colour::yellow, 3, false, false},
      {"bright white as bold white", pc_colour::bright_white, 7, true, true},
      {"bright blue by number", pc_colour::bright_blue, 9, false, false},
      {"bright blue by name", pc_colour::bright_blue, 12, false, true},
      {"the default colour", pc_colour::white, -1, false, false},
  };
  for (const Case& c : cases) {
    // The character and background stay fixed, so only foreground and bold can decide the result.
    const Cell cell{std::u32string(1, U'#'), c.fg, 0, c.bold};
    EXPECT_EQ(shows_colour(cell, c.pc), c.shows) << c.what;
  }
}

}  // namespace
}  // namespace owl::testing
