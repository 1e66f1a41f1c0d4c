/*
 * Checks the text helpers against fixed results: hexadecimal digits, byte values, cutting,
 * rounding and joining. Legal calls are compared in this process. Illegal ones run in a child
 * process, which must exit with code 5 and leave the message on stderr, where the death test looks
 * for it.
 */
#include "services/text.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/death.h"

namespace owl {
namespace {

// Negative values show their 32-bit two's complement, so -1 gives eight F digits.
TEST(HexText, GivesUpperCaseDigitsWithoutLeadingZeros) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "0"},    {10, "A"},        {16, "10"},
      {255, "FF"}, {-1, "FFFFFFFF"}, {std::numeric_limits<std::int32_t>::min(), "80000000"}};
  for (auto [value, expected] : cases) EXPECT_EQ(hex_text(value), expected) << value;
}

TEST(FirstByte, IsUnsigned) {
  EXPECT_EQ(first_byte("\xC8rest"), 200);
  // The explicit length keeps the leading zero byte; a plain literal would arrive empty.
  EXPECT_EQ(first_byte(std::string_view("\0x", 2)), 0);
}

TEST(MidText, CutsByOneBasedStartAndCount) {
  EXPECT_EQ(mid_text("Career04.sve", 7, 2), "04");
  // A count past the end is cut: 11 characters remain from position 2.
  EXPECT_EQ(mid_text("Career04.sve", 2, 12), "areer04.sve");
  EXPECT_EQ(mid_text("a", 2, 1), "");
  EXPECT_EQ(mid_text("abc", 2, 5), "bc");
  EXPECT_EQ(mid_text("abc", 1, 0), "");
  EXPECT_EQ(mid_text("Career", 7, 2), "");
}

TEST(RoundLong, HalvesGoToEven) {
  const std::pair<double, std::int32_t> cases[] = {
      {2.5, 2}, {3.5, 4}, {-2.5, -2}, {1500003.0, 1500003}, {255.0, 255}, {0.49, 0}};
  for (auto [value, expected] : cases) EXPECT_EQ(round_long(value), expected) << value;
}

TEST(JoinText, JoinsInOrder) {
  EXPECT_EQ(join_text({"COPY ", "VYR.EXE", " NIGHTVYR.EXE"}), "COPY VYR.EXE NIGHTVYR.EXE");
  // 32767 characters is the longest result; the death test below adds one more.
  EXPECT_EQ(text_length(join_text({std::string(32767, 'a')})), 32767);
}

}  // namespace
}  // namespace owl

namespace owl {
namespace {

TEST(TextDeathTest, IllegalArgumentsEndWithError5) {
  EXPECT_EXIT(OWL_WITH_STDOUT_ON_STDERR(first_byte("")), ::testing::ExitedWithCode(5),
              "Illegal function call");
  EXPECT_EXIT(OWL_WITH_STDOUT_ON_STDERR(mid_text("abc", 0, 1)), ::testing::ExitedWithCode(5),
              "Illegal function call");
  EXPECT_EXIT(OWL_WITH_STDOUT_ON_STDERR(mid_text("abc", 1, -1)), ::testing::ExitedWithCode(5),
              "Illegal function call");
  EXPECT_EXIT(OWL_WITH_STDOUT_ON_STDERR(join_text({std::string(32767, 'a'), "b"})),
              ::testing::ExitedWithCode(5), "Illegal function call");
}

}  // namespace
}  // namespace owl
