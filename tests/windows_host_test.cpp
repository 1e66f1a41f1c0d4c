// The pure pieces of the Windows host: key events and the console's input mode, console cells,
// the interpreter's command line, the error table, the retry of a held rename or erase, the
// lock's outcome, the device names, the short-name rule and the long path form. Built and run
// on every host (under wine for Windows).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "services/drive/dos_name.h"
#include "services/errors.h"
#include "services/host/windows/command_line.h"
#include "services/host/windows/console_cell.h"
#include "services/host/windows/device_names.h"
#include "services/host/windows/faults.h"
#include "services/host/windows/key_event.h"

namespace owl::host::windows {
namespace {

using Kind = KeyText::Kind;
namespace c = control;

// A key that is passed on as bytes has no code point, so that field is 0.
KeyText key(std::string text) {
  return {Kind::key, std::move(text), 0};
}
// An extended key is two bytes, a zero and then the code: ext(59) is 00 3B. The string is built
// from a list of characters because a literal would end at the zero. The cast is needed for codes
// above 127, such as 132 for Ctrl+PgUp.
KeyText ext(int scan_code) {
  return key(std::string{'\0', static_cast<char>(scan_code)});
}

// The event lists, in order, whether the key went down, the virtual key, the scan code, the
// character and the control state. An expected value of {} is a default KeyText, which stands for
// an event that gives no key.
struct KeyCase {
  const char* what;
  KeyEvent event;
  KeyText expected;
};

TEST(WindowsKeyEvent, KeyTable) {
  // Virtual keys, scan codes and characters as the console reports them.
  const std::vector<KeyCase> cases = {
      {"x", {true, 'X', 45, u'x', 0}, key("x")},
      {"Shift+X", {true, 'X', 45, u'X', c::shift}, key("X")},
      {"digit with Num Lock", {true, 0x64, 75, u'4', c::num_lock}, key("4")},
      {"Enter", {true, 0x0D, 28, u'\r', 0}, key("\r")},
      {"Esc", {true, 0x1B, 1, 0x1B, 0}, key("\x1b")},
      {"Esc as wine reports it", {true, 0x1B, 1, 0, 0}, key("\x1b")},
      {"Backspace", {true, 0x08, 14, u'\b', 0}, key("\b")},
      {"Ctrl+Backspace", {true, 0x08, 14, 0x7F, c::left_ctrl}, key("\b")},
      {"Tab", {true, 0x09, 15, u'\t', 0}, key("\t")},
      {"Shift+Tab", {true, 0x09, 15, u'\t', c::shift}, ext(15)},
      {"Ctrl+A", {true, 'A', 30, 1, c::left_ctrl}, key("\x01")},
      {"Ctrl+Z", {true, 'Z', 44, 26, c::right_ctrl}, key("\x1a")},
      {"Ctrl+S", {true, 'S', 31, 19, c::left_ctrl}, key("\x13")},
      {"Ctrl+\\", {true, 0xDC, 43, 28, c::left_ctrl}, key("\x1c")},
      {"Ctrl+C is the control handler's", {true, 'C', 46, 3, c::left_ctrl}, {}},
      {"F1", {true, 0x70, 59, 0, 0}, ext(59)},
      {"F10", {true, 0x79, 68, 0, 0}, ext(68)},
      {"Shift+F1", {true, 0x70, 59, 0, c::shift}, ext(84)},
      {"Ctrl+F5", {true, 0x74, 63, 0, c::left_ctrl}, ext(98)},
      {"Alt+F10", {true, 0x79, 68, 0, c::left_alt}, ext(113)},
      {"F11", {true, 0x7A, 87, 0, 0}, ext(133)},
      {"F12", {true, 0x7B, 88, 0, c::enhanced}, ext(134)},
      {"Shift+F12 is not in the table", {true, 0x7B, 88, 0, c::shift}, {}},
      {"Home", {true, 0x24, 71, 0, c::enhanced}, ext(71)},
      {"Up", {true, 0x26, 72, 0, c::enhanced}, ext(72)},
      {"PgUp", {true, 0x21, 73, 0, c::enhanced}, ext(73)},
      {"Left", {true, 0x25, 75, 0, c::enhanced}, ext(75)},
      {"Right", {true, 0x27, 77, 0, c::enhanced}, ext(77)},
      {"End", {true, 0x23, 79, 0, c::enhanced}, ext(79)},
      {"Down", {true, 0x28, 80, 0, c::enhanced}, ext(80)},
      {"PgDn", {true, 0x22, 81, 0, c::enhanced}, ext(81)},
      {"Ins", {true, 0x2D, 82, 0, c::enhanced}, ext(82)},
      {"Del", {true, 0x2E, 83, 0, c::enhanced}, ext(83)},
      {"keypad Left, Num Lock off", {true, 0x25, 75, 0, 0}, ext(75)},
      {"Ctrl+Left", {true, 0x25, 75, 0, c::left_ctrl | c::enhanced}, ext(115)},
      {"Ctrl+Right", {true, 0x27, 77, 0, c::right_ctrl}, ext(116)},
      {"Ctrl+End", {true, 0x23, 79, 0, c::left_ctrl}, ext(117)},
      {"Ctrl+PgDn", {true, 0x22, 81, 0, c::left_ctrl}, ext(118)},
      {"Ctrl+Home", {true, 0x24, 71, 0, c::left_ctrl}, ext(119)},
      {"Ctrl+PgUp", {true, 0x21, 73, 0, c::left_ctrl}, ext(132)},
      {"Ctrl+Up is not in the table", {true, 0x26, 72, 0, c::left_ctrl}, {}},
      {"Shift+Left is not in the table", {true, 0x25, 75, 0, c::shift}, {}},
      {"Alt+Q", {true, 'Q', 16, u'q', c::left_alt}, ext(16)},
      {"Alt+P", {true, 'P', 25, u'p', c::right_alt}, ext(25)},
      {"Alt+A", {true, 'A', 30, u'a', c::left_alt}, ext(30)},
      {"Alt+L", {true, 'L', 38, u'l', c::left_alt}, ext(38)},
      {"Alt+Z", {true, 'Z', 44, u'z', c::left_alt}, ext(44)},
      {"Alt+X", {true, 'X', 45, u'x', c::left_alt}, ext(45)},
      {"Alt+M", {true, 'M', 50, u'm', c::left_alt | c::shift}, ext(50)},
      // The table takes the letter, not the key's place: Alt+A on a layout with A at Q's key.
      {"Alt+A elsewhere", {true, 'A', 16, u'a', c::left_alt}, ext(30)},
      {"Alt+digit is not in the table", {true, '1', 2, u'1', c::left_alt}, {}},
      {"AltGr types its character", {true, 'Q', 16, u'@', c::right_alt | c::left_ctrl}, key("@")},
      {"e acute", {true, 0xDE, 40, u'\u00e9', 0}, {Kind::character, {}, U'\u00e9'}},
      {"euro sign",
       {true, 'E', 18, u'\u20ac', c::right_alt | c::left_ctrl},
       {Kind::character, {}, U'\u20ac'}},
      {"release", {false, 'X', 45, u'x', 0}, {}},
      // A pasted character, or one typed as Alt and keypad digits, comes with Alt's release.
      {"e acute with the release of Alt",
       {false, 0x12, 56, u'\u00e9', 0},
       {Kind::character, {}, U'\u00e9'}},
      {"@ with the release of Alt", {false, 0x12, 56, u'@', 0}, key("@")},
      {"the release of Alt alone", {false, 0x12, 56, 0, 0}, {}},
      {"the release of Alt with Alt still down", {false, 0x12, 56, 0, c::right_alt}, {}},
      {"the keypad digits of Alt+0233", {true, 0x62, 80, 0, c::left_alt}, {}},
      {"Shift alone", {true, 0x10, 42, 0, c::shift}, {}},
      {"Ctrl alone", {true, 0x11, 29, 0, c::left_ctrl}, {}},
      {"Alt alone", {true, 0x12, 56, 0, c::left_alt}, {}},
      {"Caps Lock", {true, 0x14, 58, 0, c::caps_lock}, {}},
  };
  for (const KeyCase& k : cases) {
    const KeyText got = key_text(k.event);
    EXPECT_EQ(got.kind, k.expected.kind) << k.what;
    EXPECT_EQ(got.text, k.expected.text) << k.what;
    EXPECT_EQ(got.code_point, k.expected.code_point) << k.what;
  }
}

// Quick Edit off (a click must not stop the run), size changes reported, no line editing; the
// mode found at the start comes back with Quick Edit as it was.
TEST(WindowsConsoleMode, TheRunsInputModeAndTheOneRestored) {
  namespace m = input_mode;
  EXPECT_EQ(raw_input_mode(), m::processed | m::window | m::extended_flags);
  const std::uint32_t usual = m::processed | m::line | m::echo | m::insert | m::quick_edit |
                              m::extended_flags;  // a fresh window's mode
  EXPECT_EQ(restored_input_mode(usual), usual);
  // Without the extended flags bit the console would keep Quick Edit off.
  EXPECT_EQ(restored_input_mode(m::processed | m::quick_edit),
            m::processed | m::quick_edit | m::extended_flags);
}

// The text must come back unit for unit, including blanks at either end, quotes, backslashes and a
// second /C, so it can't be split into arguments and joined again on the way.
TEST(WindowsCommandLine, RoundTripOfTheText) {
  // The folder holds a blank, so without quotes the program name would end after "C:\Game".
  const std::u16string program = u"C:\\Game Folder\\owlcmd.exe";
  for (std::u16string text :
       {std::u16string(u"COPY VYR.EXE NITE.EXE"), std::u16string(u""), std::u16string(u"  lead"),
        std::u16string(u"trail  "), std::u16string(u"ERASE \"A B\" \\\"x\\\\\""),
        std::u16string(u"tab\there"), std::u16string(u"/C /C"), std::u16string(u"\u00e9\u2591"),
        std::u16string(u"^&|<>%PATH%")}) {
    const auto line = interpreter_command_line(program, text);
    ASSERT_TRUE(line.has_value());
    // The 2 stands for the two quotes: the program is 25 units long, so the first 27 units of the
    // line are compared.
    EXPECT_EQ(line->substr(0, program.size() + 2), u"\"" + program + u"\"");
    const auto back = command_text(*line);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(std::u16string(*back), text);
  }
}

// A quote inside the program name would close the quoted name early, and a zero unit would end the
// line before its text does. The length limit of 32767 units includes the closing zero. The 13
// units of the program name, two quotes and the four of " /C " come to 19, so a text of 32767 - 20
// units fills the limit exactly and one unit more is refused.
TEST(WindowsCommandLine, RefusesWhatNoCommandLineCarries) {
  EXPECT_FALSE(interpreter_command_line(u"C:\\a\"b\\owlcmd.exe", u"ERASE X"));
  // The length 7 is given explicitly, as the string would otherwise stop at the zero after ERASE.
  EXPECT_FALSE(interpreter_command_line(u"C:\\owlcmd.exe", std::u16string(u"ERASE\0X", 7)));
  EXPECT_TRUE(interpreter_command_line(u"C:\\owlcmd.exe", std::u16string(32767 - 20, u'x')));
  EXPECT_FALSE(interpreter_command_line(u"C:\\owlcmd.exe", std::u16string(32767 - 19, u'x')));
}

// An unquoted program name ends at a blank or a tab, a quoted one at its closing quote, after
// which /C may follow directly. The switch is taken in either case. Just one blank after it is
// dropped, so "/C  two" gives " two" with its second blank kept. In /CX the switch runs on into
// another letter and does not count.
TEST(WindowsCommandLine, TextOfLinesTypedByHand) {
  struct Case {
    std::u16string_view line;
    // No value means the line carries no command at all, which differs from the empty text of a
    // line that ends in /C.
    std::optional<std::u16string_view> text;
  };
  const std::vector<Case> cases = {
      {u"owlcmd /C COPY A B", u"COPY A B"},
      {u"owlcmd.exe\t /c ERASE X", u"ERASE X"},
      {u"\"C:\\x y\\owlcmd.exe\"/C ERASE X", u"ERASE X"},
      {u"owlcmd /C", u""},
      {u"owlcmd /C  two", u" two"},
      {u"owlcmd", std::nullopt},
      {u"owlcmd COPY A B", std::nullopt},
      {u"owlcmd /CX", std::nullopt},
      {u"\"unclosed /C x", std::nullopt},
  };
  for (const Case& k : cases) {
    const auto got = command_text(k.line);
    // Stops the test when only one side has a value, so the expected text is read below only when
    // it exists.
    ASSERT_EQ(got.has_value(), k.text.has_value()) << std::string(k.line.begin(), k.line.end());
    if (got) {
      EXPECT_EQ(*got, *k.text) << std::string(k.line.begin(), k.line.end());
    }
  }
}

// The same Windows error gives a different number depending on what was being done. A full disk is
// 75 at an open, 67 at a create and 61 in a transfer; a file that is too large shares the 75 and
// the 61 but is 75 at a create as well.
TEST(WindowsErrors, OneTableForEveryStage) {
  struct Case {
    std::uint32_t code;
    int open, create, transfer;
  };
  const std::vector<Case> cases = {
      {code::file_not_found, 76, 76, 75},
      {code::path_not_found, 76, 76, 75},
      {code::directory, 76, 76, 75},
      {code::access_denied, 75, 75, 75},
      {code::write_protect, 75, 75, 75},
      {code::sharing_violation, 70, 70, 70},
      {code::lock_violation, 70, 70, 70},
      {code::disk_full, 75, 67, 61},
      {code::handle_disk_full, 75, 67, 61},
      {code::disk_quota_exceeded, 75, 67, 61},
      {code::file_too_large, 75, 75, 61},
      {code::crc, 75, 75, 57},
      {code::read_fault, 75, 75, 57},
      {code::write_fault, 75, 75, 57},
      {code::gen_failure, 75, 75, 57},
      {code::io_device, 75, 75, 57},
      {code::seek, 75, 75, 57},
      {code::sector_not_found, 75, 75, 57},
      {code::too_many_open_files, 67, 67, 75},
      {87 /* invalid parameter */, 75, 75, 75},
  };
  for (const Case& k : cases) {
    // The three functions see only the fault, not the Windows code. Codes that share a fault
    // therefore can't differ in their numbers, and a code that needs its own number needs its own
    // fault.
    const host::Fault fault = fault_of(k.code);
    EXPECT_EQ(open_error(fault), k.open) << k.code;
    EXPECT_EQ(create_error(fault), k.create) << k.code;
    EXPECT_EQ(transfer_error(fault), k.transfer) << k.code;
  }
}

// The faults are checked directly because the numbers don't tell them all apart: missing and
// not_folder both lead to 76, 76 and 75. A code without an entry of its own, like 87 here, becomes
// refused, the same as access_denied.
TEST(WindowsErrors, FaultsOfTheHostSeam) {
  using host::Fault;
  struct Case {
    std::uint32_t code;
    Fault fault;
  };
  const std::vector<Case> cases = {
      {code::file_not_found, Fault::missing},
      {code::path_not_found, Fault::missing},
      {code::directory, Fault::not_folder},
      {code::file_exists, Fault::exists},
      {code::already_exists, Fault::exists},
      {code::sharing_violation, Fault::sharing},
      {code::lock_violation, Fault::sharing},
      {code::disk_full, Fault::no_space},
      {code::handle_disk_full, Fault::no_space},
      {code::disk_quota_exceeded, Fault::no_space},
      {code::file_too_large, Fault::too_large},
      {code::write_protect, Fault::read_only_fs},
      {code::crc, Fault::io},
      {code::read_fault, Fault::io},
      {code::write_fault, Fault::io},
      {code::io_device, Fault::io},
      {code::not_enough_memory, Fault::no_memory},
      {code::out_of_memory, Fault::no_memory},
      {code::not_supported, Fault::unsupported},
      {code::access_denied, Fault::refused},
      {code::too_many_open_files, Fault::no_handles},
      {87 /* invalid parameter */, Fault::refused},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(fault_of(k.code), k.fault) << k.code;
  }
}

TEST(WindowsErrors, AFileOpenElsewhereIs70AtAnOpenAndInATransfer) {
  for (std::uint32_t shared : {code::sharing_violation, code::lock_violation}) {
    EXPECT_EQ(open_error(fault_of(shared)), error::permission_denied) << shared;
    EXPECT_EQ(transfer_error(fault_of(shared)), error::permission_denied) << shared;
  }
  // The names cross over here: the Windows error access_denied is path_file_access_error (75),
  // while permission_denied (70) belongs to the sharing and lock violations.
  EXPECT_EQ(open_error(fault_of(code::access_denied)), error::path_file_access_error);
}

TEST(WindowsDeviceNames, EveryFormWithOrWithoutExtension) {
  for (const char* device :
       {"CON", "con", "PRN", "AUX", "Nul", "NUL.TXT", "COM1", "com9.dat", "LPT1", "LPT9.X", "aux.c",
        // Superscript digits count as digits there (UTF-8, and code page 437's superscript two).
        "COM\xC2\xB9", "com\xC2\xB2.txt", "LPT\xC2\xB3", "LPT\xFD", "COM\xFD.DAT",
        // The console's own names.
        "CONIN$", "conout$", "CONOUT$.TXT"}) {
    EXPECT_TRUE(is_device_name(device)) << device;
  }
  for (const char* plain :
       {"CONFIG.SYS", "CONS", "NULL", "COM", "COM0", "COM10", "LPT", "LPTX", "PRNT.TXT", "XCON",
        "NITE.FIL", "COMA.1", "COM\xC2\xB4" /* an acute accent */,
        "COM\xC2\xB9"
        "1",
        "LPT\xFC" /* code page 437's superscript n */, "CONIN", "CONOUT", "CONIN$$", "CON$"}) {
    EXPECT_FALSE(is_device_name(plain)) << plain;
  }
}

TEST(WindowsDeviceNames, ParsedNamesAreRefusedWith68InAnyComponent) {
  struct Case {
    const char* text;
    int error;
  };
  const std::vector<Case> cases = {
      {"NUL", 68},        {"C:\\nul.txt", 68},      {"CON\\FILE.TXT", 68},
      {"GAME\\LPT3", 68}, {"GAME\\COM2.BIN", 68},   {"GAME\\NITE.FIL", 0},
      {"CONSOLE.TXT", 0}, {"X\\..\\AUX", 68},       {"GAME\\COM\xFD.DAT", 68},
      {"CONOUT$", 68},    {"GAME\\CONIN$.TXT", 68},
  };
  for (const Case& k : cases) {
    const dos::Name name = dos::parse_name(k.text);
    ASSERT_EQ(name.error, 0) << k.text;
    // The drive refuses a name with 68 when the host finds a device name in any component.
    bool device = false;
    for (const std::string& component : name.components) {
      device = device || is_device_name(component);
    }
    EXPECT_EQ(device ? error::device_unavailable : 0, k.error) << k.text;
  }
}

// A name reaches only the entry it names: the final path's last component (or a listing's
// name) against the requested name's, ASCII letters without regard to case (UTF-8 text).
TEST(WindowsNames, ANameReachesOnlyTheEntryItNames) {
  struct Case {
    std::string_view entry, requested;
    bool own;
  };
  const std::vector<Case> cases = {
      {"\\\\?\\C:\\Games\\VYR\\Kareer04.sve", "GAME/KAREER04.SVE", true},
      {"\\\\?\\C:\\Games\\VYR\\Kareer04.sve", "GAME/Kareer04.sve", true},
      {"Kareer04.sve", "kareer04.SVE", true},  // a listing's name
      {"\\\\?\\C:\\Games\\VYR\\Kareer04 - Copy.sve", "GAME/KAREER~1.SVE", false},
      {"Kareer04 - Copy.sve", "KAREER~1.SVE", false},
      {"\\\\?\\C:\\Games\\VYR\\Kareer04.sve", "GAME/KAREER04.SV", false},
      {"\\\\?\\C:\\Games\\VYR\\Kareer04.sve", "GAME/AREER04.SVE", false},
      {"\\\\?\\C:\\Games\\VYR\\GAME", "GAME", true},
      {"\\\\?\\C:\\Games\\VYR\\PROGRA~1", "PROGRA~1", true},  // a long name with a ~
      // Only ASCII letters fold, as the drive matches names: a non-ASCII letter must be exact.
      {"\\\\?\\C:\\VYR\\\u00e9T\u00e9.SVE", "\u00e9T\u00e9.sve", true},
      {"\\\\?\\C:\\VYR\\\u00c9T\u00c9.SVE", "\u00e9T\u00e9.SVE", false},
      // The root, and names that name no entry of their own.
      {"\\\\?\\C:\\Games\\VYR", "", true},
      {"\\\\?\\C:\\Games\\VYR", ".", true},
      {"\\\\?\\C:\\Games", "GAME/..", true},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(reached_by_its_own_name(k.entry, k.requested), k.own) << k.requested;
  }
}

TEST(WindowsNames, PathsLongerThan240CharactersTakeTheLongForm) {
  const std::wstring folder = L"C:\\" + std::wstring(230, L'g');
  const std::wstring share = L"\\\\server\\share\\" + std::wstring(230, L's');
  struct Case {
    std::wstring path, form;
  };
  const std::vector<Case> cases = {
      {L"C:\\Games\\VYR\\VYR.EXE", L"C:\\Games\\VYR\\VYR.EXE"},
      {std::wstring(240, L'x'), std::wstring(240, L'x')},
      {folder + L"\\VYR.EXE", L"\\\\?\\" + folder + L"\\VYR.EXE"},
      {share + L"\\VYR.EXE",
       L"\\\\?\\UNC\\server\\share\\" + std::wstring(230, L's') + L"\\VYR.EXE"},
      {L"\\\\?\\" + folder + L"\\VYR.EXE", L"\\\\?\\" + folder + L"\\VYR.EXE"},
  };
  for (const Case& k : cases) {
    EXPECT_TRUE(long_path_form(k.path) == k.form) << k.path.size();
  }
}

// A rename or an erase that another program holds up is tried again for about two seconds in
// short steps, then the last fault is reported; a fault that no hold gives is not retried.
TEST(WindowsRetry, AHeldRenameOrEraseIsTriedAgainForABoundedTime) {
  using host::Fault;
  constexpr int most = 1 + retry_for_ms / retry_step_ms;
  auto held_then = [](int held, Fault last) {
    std::vector<Fault> script(static_cast<std::size_t>(held), Fault::sharing);
    script.push_back(last);
    return script;
  };
  struct Case {
    const char* what;
    std::vector<Fault> script;  // the attempts' faults; the last one repeats
    Fault outcome;
    int tries;
  };
  const std::vector<Case> cases = {
      {"done at once", {Fault::none}, Fault::none, 1},
      {"a sharing violation three times",
       {Fault::sharing, Fault::sharing, Fault::sharing, Fault::none},
       Fault::none,
       4},
      {"access denied five times",
       {Fault::refused, Fault::refused, Fault::refused, Fault::refused, Fault::refused,
        Fault::none},
       Fault::none,
       6},
      {"held throughout", {Fault::sharing}, Fault::sharing, most},
      {"refused throughout", {Fault::refused}, Fault::refused, most},
      {"let go on the last try", held_then(most - 1, Fault::none), Fault::none, most},
      {"let go one try too late", held_then(most, Fault::none), Fault::sharing, most},
      {"missing is not retried", {Fault::missing, Fault::none}, Fault::missing, 1},
      {"held, then the disk full",
       {Fault::sharing, Fault::no_space, Fault::none},
       Fault::no_space,
       2},
  };
  for (const Case& k : cases) {
    const std::vector<Fault>& script = k.script;
    std::size_t next = 0;
    int paused = 0, pauses = 0;
    int tries = 0;
    const Fault got = with_retries([&] { return script[std::min(next++, script.size() - 1)]; },
                                   [&](int ms) {
                                     paused += ms;
                                     ++pauses;
                                   },
                                   tries);
    EXPECT_EQ(got, k.outcome) << k.what;
    EXPECT_EQ(tries, k.tries) << k.what;
    EXPECT_EQ(pauses, tries - 1) << k.what;
    EXPECT_LE(paused, retry_for_ms) << k.what;
  }
}

// The rename with POSIX semantics first; where it is refused as unknown (wine answers
// "invalid parameter", FAT "not supported") the plain rename, for every later try too.
TEST(WindowsRetry, ThePosixRenameFallsBackToThePlainOneWhereItIsUnknown) {
  using host::Fault;
  constexpr std::uint32_t done = 0;
  struct Case {
    const char* what;
    std::vector<std::uint32_t> posix, plain;  // the codes of each way's attempts; the last repeats
    Fault outcome;
    bool posix_refused;
    int posix_calls, plain_calls;
  };
  const std::vector<Case> cases = {
      {"POSIX rename done", {done}, {done}, Fault::none, false, 1, 0},
      {"POSIX rename held twice",
       {code::sharing_violation, code::sharing_violation, done},
       {done},
       Fault::none,
       false,
       3,
       0},
      {"unknown to the file system", {code::not_supported}, {done}, Fault::none, true, 1, 1},
      {"unknown to wine",
       {code::invalid_parameter},
       {code::access_denied, code::access_denied, done},
       Fault::none,
       true,
       1,
       3},
      {"unknown, and the plain rename held throughout",
       {code::invalid_parameter},
       {code::access_denied},
       Fault::refused,
       true,
       1,
       1 + retry_for_ms / retry_step_ms},
      {"POSIX rename refused for want of space",
       {code::disk_full},
       {done},
       Fault::no_space,
       false,
       1,
       0},
  };
  for (const Case& k : cases) {
    int posix_calls = 0, plain_calls = 0;
    auto step = [](const std::vector<std::uint32_t>& codes, int& calls) {
      return codes[std::min<std::size_t>(static_cast<std::size_t>(calls++), codes.size() - 1)];
    };
    int tries = 0;
    bool posix_refused = false;
    const Fault got = rename_with_retries(
        {[&] { return step(k.posix, posix_calls); }, [&] { return step(k.plain, plain_calls); }},
        [](int) {}, tries, posix_refused);
    EXPECT_EQ(got, k.outcome) << k.what;
    EXPECT_EQ(posix_refused, k.posix_refused) << k.what;
    EXPECT_EQ(posix_calls, k.posix_calls) << k.what;
    EXPECT_EQ(plain_calls, k.plain_calls) << k.what;
  }
}

// Another run's hold refuses; so does a mutex that this run may not open (made by a run as
// administrator: "access denied"); a lock that cannot be had at all lets the run go on.
TEST(WindowsLock, AccessDeniedToTheMutexIsAnotherRunsHold) {
  using host::Fault;
  struct Case {
    std::uint32_t create_error;
    MutexWait wait;
    Fault outcome;
  };
  const std::vector<Case> cases = {
      {0, MutexWait::taken, Fault::none},
      {0, MutexWait::abandoned, Fault::none},
      {0, MutexWait::timeout, Fault::sharing},
      {code::access_denied, MutexWait::failed, Fault::sharing},
      {0, MutexWait::failed, Fault::unsupported},
      {code::not_enough_memory, MutexWait::failed, Fault::no_memory},
      {code::invalid_parameter, MutexWait::failed, Fault::refused},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(lock_outcome(k.create_error, k.wait), k.outcome) << k.create_error;
  }
}

// Bytes below 32 are shown as code page 437's pictures and not as control characters: 0x01 is a
// smiling face. Byte 0 becomes an ordinary blank, but 0xFF stays a no-break space. In the
// attribute only bit 7 is dropped, so 0x8A is shown as 0x0A and 0xFF as 0x7F, with the colours of
// the other bits unchanged.
TEST(WindowsConsoleCell, CodePage437AsUnicodeAndBlinkingShownSteady) {
  struct Case {
    unsigned char byte, attribute;
    char16_t character;
    std::uint16_t shown;
  };
  const std::vector<Case> cases = {
      {'A', 0x07, u'A', 0x07},       {' ', 0x1E, u' ', 0x1E},
      {0xB0, 0x4F, u'\u2591', 0x4F}, {0xCD, 0x1F, u'\u2550', 0x1F},
      {0x82, 0x07, u'\u00e9', 0x07}, {0xE1, 0x70, u'\u00df', 0x70},
      {0x01, 0x07, u'\u263a', 0x07}, {0x7F, 0x07, u'\u2302', 0x07},
      {0x00, 0x07, u' ', 0x07},      {0xFF, 0x07, u'\u00a0', 0x07},
      {'b', 0x8A, u'b', 0x0A},       {'b', 0xFF, u'b', 0x7F},  // bit 7 cleared, nothing else
  };
  for (const Case& k : cases) {
    const ConsoleCell cell = console_cell({k.byte, k.attribute});
    // The values are turned into int so that a failure prints numbers; an unsigned char would be
    // written as a raw character.
    EXPECT_EQ(static_cast<int>(cell.character), static_cast<int>(k.character)) << int{k.byte};
    EXPECT_EQ(cell.attribute, k.shown) << int{k.byte} << " " << int{k.attribute};
  }
}

}  // namespace
}  // namespace owl::host::windows
