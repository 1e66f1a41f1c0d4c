/*
 * Checks parse_command_line against a table of lines and one line with two paths. The table
 * compares verb, parameters and refusal text, and requires as many names as parameters. The second
 * test looks at the qualified names that parameters become.
 */
#include "interpreter/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace owl {
namespace {

// One line and what it must parse to. A blank line and a refused one share Verb::nothing; only the
// refusal text, empty for the blank line, tells them apart.
struct Case {
  std::string text;
  Verb verb;
  std::vector<std::string> parameters;
  std::string refusal;
};

TEST(ParseCommandLine, TakesExactlyTheCommandsParametersOrRefusesWhole) {
  // Refused rows expect no parameters either, so a caller cannot act on half a line. Quotes group
  // nothing: "A B" in quotes followed by C makes three parameters, and the surplus is reported
  // before the bad names are. A\..\..\X is refused because its second .. would climb above the
  // root.
  const Case cases[] = {
      {"", Verb::nothing, {}, ""},
      {" \t  ", Verb::nothing, {}, ""},
      {"COPY VYR.EXE NIGHTVYR.EXE", Verb::copy, {"VYR.EXE", "NIGHTVYR.EXE"}, ""},
      {"copy a b", Verb::copy, {"a", "b"}, ""},
      {"\tCoPy\ta \t b  ", Verb::copy, {"a", "b"}, ""},
      {"ERASE DAWNVYR.EXE", Verb::erase, {"DAWNVYR.EXE"}, ""},
      {"erase x", Verb::erase, {"x"}, ""},
      {"Del X", Verb::erase, {"X"}, ""},
      // No switches: a leading slash is the root.
      {"COPY /C X", Verb::copy, {"/C", "X"}, ""},
      {"DEL /sub/x.txt", Verb::erase, {"/sub/x.txt"}, ""},
      {"COPY C:\\DIR\\A.EXE c:b", Verb::copy, {"C:\\DIR\\A.EXE", "c:b"}, ""},
      {"DIR", Verb::nothing, {}, "Bad command or file name"},
      {"COPYA B", Verb::nothing, {}, "Bad command or file name"},
      {"COPY+A B", Verb::nothing, {}, "Bad command or file name"},
      {"ERASE* X", Verb::nothing, {}, "Bad command or file name"},
      {"COPY", Verb::nothing, {}, "Required parameter missing"},
      {"COPY A", Verb::nothing, {}, "Required parameter missing"},
      {"ERASE", Verb::nothing, {}, "Required parameter missing"},
      {"DEL \t ", Verb::nothing, {}, "Required parameter missing"},
      {"COPY A B C", Verb::nothing, {}, "Too many parameters - C"},
      {"ERASE A B", Verb::nothing, {}, "Too many parameters - B"},
      {"COPY *.EXE B", Verb::nothing, {}, "Wildcards not allowed - *.EXE"},
      {"COPY A B?", Verb::nothing, {}, "Wildcards not allowed - B?"},
      {"DEL A?C", Verb::nothing, {}, "Wildcards not allowed - A?C"},
      {"COPY A|B C", Verb::nothing, {}, "Invalid file name - A|B"},
      {"COPY A,B C", Verb::nothing, {}, "Invalid file name - A,B"},
      {"COPY \"A B\" C", Verb::nothing, {}, "Too many parameters - C"},
      {"COPY \"A\" C", Verb::nothing, {}, "Invalid file name - \"A\""},
      {"COPY A B\r", Verb::nothing, {}, "Invalid file name - B\r"},
      {"COPY A .B", Verb::nothing, {}, "Invalid file name - .B"},
      {"COPY A.B.C D", Verb::nothing, {}, "Invalid file name - A.B.C"},
      {"COPY LONGNAME12.EXE D", Verb::nothing, {}, "Invalid file name - LONGNAME12.EXE"},
      {"DEL ..\\X", Verb::nothing, {}, "Invalid file name - ..\\X"},
      {"DEL /../X", Verb::nothing, {}, "Invalid file name - /../X"},
      {"DEL C:\\..\\X", Verb::nothing, {}, "Invalid file name - C:\\..\\X"},
      {"DEL A\\..\\..\\X", Verb::nothing, {}, "Invalid file name - A\\..\\..\\X"},
      {"COPY D:X B", Verb::nothing, {}, "No such drive - D:X"},
      {"COPY A COM1:", Verb::nothing, {}, "Invalid file name - COM1:"},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse_command_line(c.text);
    EXPECT_EQ(line.verb, c.verb) << c.text;
    EXPECT_EQ(line.parameters, c.parameters) << c.text;
    EXPECT_EQ(line.refusal, c.refusal) << c.text;
    // Holds for refused lines too, where both lists must be empty.
    EXPECT_EQ(line.names.size(), line.parameters.size()) << c.text;
  }
}

TEST(ParseCommandLine, NamesAreParsedOnTheDriveAndKeepTheirDots) {
  // sub\.. cancels out and leaves the root of C:. A long extension is cut to three letters,
  // longext to LON, whereas the table refuses a ten-letter stem.
  const CommandLine line = parse_command_line("COPY sub\\..\\vyr.exe /Night/x.longext");
  // Stops the test on a wrong count, since the indexing below could read past the end.
  ASSERT_EQ(line.names.size(), 2u);
  EXPECT_EQ(line.names[0].qualified, "C:\\VYR.EXE");
  EXPECT_EQ(line.names[1].qualified, "C:\\NIGHT\\X.LON");
}

}  // namespace
}  // namespace owl
