/*
 * Checks how parse_name turns a typed DOS path into a qualified name on drive C and a list of
 * components, or into an error number. One table holds names that pass with error 0, the other
 * names refused with 64 or 68. Rows do not depend on each other: each is parsed once and its
 * result compared field by field, with the typed text as the failure message. The length limit is
 * tested from both sides of its boundary.
 */
#include "services/drive/dos_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace owl::dos {
namespace {

struct Valid {
  std::string text;
  // Letters a to z are raised here but keep their typed case in the components: Career04.sve gives
  // C:\CAREER04.SVE and the component Career04.sve.
  std::string qualified;
  std::vector<std::string> components;
};

TEST(ParseName, QualifiesValidNames) {
  // In the last row the hyphen is the ninth character, so it falls to the cut at 8.
  const Valid cases[] = {
      {"VYR.EXE", "C:\\VYR.EXE", {"VYR.EXE"}},
      {"Career04.sve", "C:\\CAREER04.SVE", {"Career04.sve"}},
      {"nite.fil", "C:\\NITE.FIL", {"nite.fil"}},
      {"NOEXT", "C:\\NOEXT", {"NOEXT"}},
      {"C:VYR.EXE", "C:\\VYR.EXE", {"VYR.EXE"}},
      {"c:\\vyr.exe", "C:\\VYR.EXE", {"vyr.exe"}},
      {"\\GAME\\VYR.EXE", "C:\\GAME\\VYR.EXE", {"GAME", "VYR.EXE"}},
      {"/game/vyr.exe", "C:\\GAME\\VYR.EXE", {"game", "vyr.exe"}},
      {"c:/Game\\Sub/x", "C:\\GAME\\SUB\\X", {"Game", "Sub", "x"}},
      {"A.B", "C:\\A.B", {"A.B"}},
      {"NAME.", "C:\\NAME", {"NAME"}},  // trailing dot dropped
      {"12345678.ABC", "C:\\12345678.ABC", {"12345678.ABC"}},
      {"LongFileName", "C:\\LONGFILE", {"LongFile"}},  // cut to 8
      {"FILE.Text", "C:\\FILE.TEX", {"FILE.Tex"}},     // extension cut to 3
      {"LongFolderName\\a.b", "C:\\LONGFOLD\\A.B", {"LongFold", "a.b"}},
      {".\\X", "C:\\X", {"X"}},
      {"A\\.\\B", "C:\\A\\B", {"A", "B"}},
      {"A\\..\\B", "C:\\B", {"B"}},
      {"A\\B\\..\\..\\C", "C:\\C", {"C"}},
      {"DIR\\.", "C:\\DIR", {"DIR"}},
      {"\xE9t\xE9.txt", "C:\\\xE9T\xE9.TXT", {"\xE9t\xE9.txt"}},  // bytes 128..255 kept
      {"a!#$%&'(.)b", "C:\\A!#$%&'(.)B", {"a!#$%&'(.)b"}},
      {"COM1", "C:\\COM1", {"COM1"}},  // no colon: a plain name
      {"x@{}~^`_-", "C:\\X@{}~^`_", {"x@{}~^`_"}},
  };
  for (const Valid& c : cases) {
    const Name name = parse_name(c.text);
    EXPECT_EQ(name.error, 0) << c.text;
    EXPECT_FALSE(name.device) << c.text;
    EXPECT_EQ(name.qualified, c.qualified) << c.text;
    EXPECT_EQ(name.components, c.components) << c.text;
  }
}

struct Refused {
  // A std::string, so that a row can hold a zero byte: built with length 3, "A\0B" keeps all its
  // bytes, where a plain literal would end at A.
  std::string text;
  int error;
  // Tells a device from another drive, as both give 68: COM1: sets it, D:X does not.
  bool device;
};

TEST(ParseName, RefusesBrokenNames) {
  // 2 + 64 * ("\" + 1) = 130 characters: one over the limit; 129 is still taken.
  std::string too_long = "C:";
  for (int i = 0; i < 64; ++i) too_long += "\\A";
  // A long name without an extension is cut, but nine characters before a dot are refused. Z:
  // gives 68 and C: gives 64, so a foreign drive counts before the missing file name.
  const Refused cases[] = {
      {"", 64, false},
      {"A*.EXE", 64, false},
      {"A?", 64, false},
      {"A\"B", 64, false},
      {"A|B", 64, false},
      {"A+B", 64, false},
      {"A,B", 64, false},
      {"AB:C", 64, false},
      {"A;B", 64, false},
      {"A<B", 64, false},
      {"A=B", 64, false},
      {"A>B", 64, false},
      {"A[B", 64, false},
      {"A]B", 64, false},
      {"A B", 64, false},
      {"VYR.EXE ", 64, false},
      {std::string("A\0B", 3), 64, false},
      {"A\tB", 64, false},
      {"A\x1B"
       "B",
       64, false},
      {"A\x7F", 64, false},
      {"1:X", 64, false},  // a colon not after a drive letter
      {"C:\\A:B", 64, false},
      {".EXE", 64, false},
      {"A.B.C", 64, false},
      {"...", 64, false},
      {"DIR.X.Y\\A", 64, false},
      {"123456789.TXT", 64, false},
      {"..\\X", 64, false},
      {"/../X", 64, false},
      {"C:\\..\\X", 64, false},
      {"A\\..\\..\\X", 64, false},
      {"A\\B\\C\\..\\..\\..\\..\\X", 64, false},
      {"..", 64, false},
      {"\\", 64, false},
      {"C:", 64, false},
      {"C:\\", 64, false},
      {"DIR\\", 64, false},  // a file name is required after the last separator
      {"A\\\\B", 64, false},
      {"A\\..", 64, false},  // the root folder, no file
      {too_long, 64, false},
      {"D:X", 68, false},
      {"a:\\X", 68, false},
      {"Z:", 68, false},
      {"COM1:", 68, true},
      {"com2:", 68, true},
      {"Lpt1:", 68, true},
      {"LPT2:", 68, true},
      {"lpt3:X", 68, true},
      {"KYBD:", 68, true},
      {"scrn:", 68, true},
      {"Cons:", 68, true},
  };
  for (const Refused& c : cases) {
    const Name name = parse_name(c.text);
    EXPECT_EQ(name.error, c.error) << c.text;
    EXPECT_EQ(name.device, c.device) << c.text;
  }
  ASSERT_EQ(too_long.size(), 130u);
  std::string limit = "C:";
  for (int i = 0; i < 62; ++i) limit += "\\A";
  // 2 + 62 * 2 = 126 characters so far; these three make 129.
  limit += "\\AB";
  ASSERT_EQ(limit.size(), 129u);
  EXPECT_EQ(parse_name(limit).error, 0);
  // Nothing was cut or added.
  EXPECT_EQ(parse_name(limit).qualified.size(), 129u);
}

}  // namespace
}  // namespace owl::dos
