// The one colour rule of the screen tests: PC colours by name, bright as bold on 8 colours.
#include "tests/support/screen_expect.h"

#include <gtest/gtest.h>

namespace owl::testing {
namespace {

TEST(ColourRule, AcceptsExactlyTheColourByNameAndBrightAsBold) {
  struct Case {
    const char* what;
    int pc;
    int fg;
    bool bold;
    bool shows;
  };
  const Case cases[] = {
      {"green by name", 2, 2, false, true},
      {"blue is the terminal's 4", 1, 4, false, true},
      {"blue by number is red", 1, 1, false, false},
      {"brown as the terminal's yellow", 6, 3, false, true},
      {"light grey as white", 7, 7, false, true},
      {"a plain colour in bold shows bright", 7, 7, true, false},
      {"the bright colour for a plain one", 7, 15, false, false},
      {"yellow on 16 colours", 14, 11, false, true},
      {"yellow on 16 colours, bold too", 14, 11, true, true},
      {"yellow as bold brown on 8 colours", 14, 3, true, true},
      {"plain brown for yellow", 14, 3, false, false},
      {"bright white as bold white", 15, 7, true, true},
      {"bright blue by number", 9, 9, false, false},
      {"bright blue by name", 9, 12, false, true},
      {"the default colour", 7, -1, false, false},
  };
  for (const Case& c : cases) {
    const Cell cell{std::u32string(1, U'#'), c.fg, 0, c.bold};
    EXPECT_EQ(shows_colour(cell, c.pc), c.shows) << c.what;
  }
}

}  // namespace
}  // namespace owl::testing
