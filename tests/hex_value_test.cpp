/*
 * Checks that hex_value reads uppercase hex text from 0 to FF without leading zeros, hands back
 * its second argument for other text, and undoes hex_text for the values 0 to 255.
 */
#include "converter/hex_value.h"

#include <gtest/gtest.h>

#include "services/text.h"

namespace owl {
namespace {

TEST(HexValue, ReadsTheFormsOfZeroToFF) {
  const std::pair<const char*, int> cases[] = {{"0", 0},   {"9", 9},    {"A", 10},  {"F", 15},
                                               {"10", 16}, {"7F", 127}, {"FF", 255}};
  for (auto [text, expected] : cases) EXPECT_EQ(hex_value(text, 99), expected) << text;
}

TEST(HexValue, LeavesTheResultAloneForAnyOtherText) {
  const char* const cases[] = {"00", "ff", "a", "0A", "100", "", " 1", "G"};
  // Two different fallbacks are needed: a reader that took "00" as 0 would pass the first check
  // and fail the second.
  for (const char* text : cases) {
    EXPECT_EQ(hex_value(text, 0), 0) << '"' << text << '"';
    EXPECT_EQ(hex_value(text, 77), 77) << '"' << text << '"';
  }
}

TEST(HexValue, GivesBackWhatHexTextEncoded) {
  for (int value = 0; value <= 255; ++value) EXPECT_EQ(hex_value(hex_text(value), -1), value);
}

}  // namespace
}  // namespace owl
