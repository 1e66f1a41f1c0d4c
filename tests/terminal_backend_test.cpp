// The terminal backend in the test's own process: what it writes is fed to libvterm, and after
// every step the emulator shows the model, cell by cell, on terminals of several descriptions.
#include "services/host/posix/terminal_screen.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdlib>
#include <string>

#include "services/code_page.h"
#include "services/console/console_backend.h"
#include "services/host/posix/terminfo.h"
#include "tests/support/fake_host.h"
#include "tests/support/screen_expect.h"

namespace owl {
namespace {

using host::posix::TerminalScreen;
namespace terminfo = host::posix::terminfo;

// Takes what the backend writes; keys typed meanwhile are scripted.
class RecordingHost final : public testing::QuietTerminal {
 public:
  std::string written;
  // Set by a test to make the host report waiting input; the keys themselves are not supplied
  // here.
  bool keys_waiting = false;

  // Answers at once whatever the timeout, so no test waits on real input.
  Wait wait_input(int) override { return keys_waiting ? Wait::ready : Wait::timeout; }
  // Both streams land in one string in the order written. The tests clear it once fed, so that no
  // bytes reach the emulator twice.
  void write_output(host::Stream, std::string_view bytes) override { written += bytes; }
};

// An 80x25 emulator that is fed the backend's bytes.
class Emulator {
 public:
  // libvterm takes the rows first. The screen layer keeps the cells, the state layer the cursor
  // and the palette; both belong to vt_ and go with it in vterm_free.
  Emulator() : vt_(vterm_new(25, 80)) {
    // Without UTF-8 each byte of a multi-byte glyph would be taken for a character of its own.
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    state_ = vterm_obtain_state(vt_);
    // libvterm wants a reset before the screen is used; 1 asks for a hard one.
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  // A copy would free the same VTerm twice.
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // The character and the palette indexes of a cell; -1 for the terminal's own colour.
  struct Shown {
    char32_t ch;
    int fg, bg;
    bool bold, blink;
  };
  // Row and column count from 1 as in the model, while libvterm counts from 0: at(1, 1) reads
  // position 0, 0.
  Shown at(int row, int column) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
    // An untouched or erased cell holds character 0; given as a space, it equals a blank that was
    // written.
    return {c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]), index(c.fg, true),
            index(c.bg, false), c.attrs.bold != 0, c.attrs.blink != 0};
  }
  std::pair<int, int> cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    return {pos.row + 1, pos.col + 1};
  }

 private:
  int index(VTermColor colour, bool foreground) const {
    // The default is asked for first: it carries a colour value too, which could match a palette
    // entry and hide that the terminal's own colour is showing.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
      return -1;
    }
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
    // A direct colour is looked up among the first sixteen palette entries, each converted to RGB
    // so that the parts can be compared. Of two equal entries the lower index is given.
    for (int i = 0; i < 16; ++i) {
      VTermColor entry;
      vterm_state_get_palette_color(state_, i, &entry);
      vterm_state_convert_color_to_rgb(state_, &entry);
      if (entry.rgb.red == colour.rgb.red && entry.rgb.green == colour.rgb.green &&
          entry.rgb.blue == colour.rgb.blue) {
        return i;
      }
    }
    // Keeps a colour outside the sixteen apart from the default's -1.
    return -2;
  }
  VTerm* vt_;
  VTermScreen* screen_;
  VTermState* state_;
};

struct Description {
  const char* term;
  bool sixteen;  // else eight colours, the bright ones bold
};
constexpr Description kTerminals[] = {
    {"xterm-256color", true},       // erase takes the background
    {"screen", false},              // it does not: blanks are written
    {"xterm", false},               // eight colours
    {"owl-no-such-terminal", true}  // the built-in description
};

void use_terminal(const char* term) {
  ::setenv("TERM", term, 1);
  ASSERT_TRUE(terminfo::setup(STDERR_FILENO)) << term;
  // A known name must come from the database and only the invented one from the built-in
  // description; otherwise two entries of the table could test the same description.
  ASSERT_EQ(terminfo::built_in(), std::string(term) == "owl-no-such-terminal") << term;
}

// Every cell of the emulator shows the model's cell: its glyph, its background, and for a
// character its foreground (a blank's foreground cannot be seen).
void expect_shows(const Emulator& emulator, const ScreenModel& model, bool sixteen,
                  const std::string& step) {
  // Five wrong cells are enough to see a fault; a misplaced screen would otherwise report up to
  // 2000.
  int wrong = 0;
  for (int row = 1; row <= 25 && wrong < 5; ++row) {
    for (int column = 1; column <= 80 && wrong < 5; ++column) {
      const ScreenCell& cell = model.cell(row, column);
      const Emulator::Shown shown = emulator.at(row, column);
      char32_t glyph = unicode_from_cp437(cell.byte);
      // A byte that maps to a control code has nothing to show and is expected as a blank.
      if (glyph < 32 || glyph == 127) glyph = U' ';
      const int fg = cell.attribute & 15;
      // The attribute holds the foreground in bits 0 to 3, the background in bits 4 to 6 and
      // blinking in bit 7. Attribute 31, for example, is foreground 15 on background 1, steady.
      bool right = shown.ch == glyph &&
                   shown.bg == testing::terminal_colour_by_name((cell.attribute >> 4) & 7);
      if (glyph != U' ') {
        right = right && shown.blink == ((cell.attribute & 128) != 0);
        if (sixteen) {
          // With sixteen colours a bright one is its base colour's index plus 8: foreground 10 is
          // base 2, moved up by 8.
          right = right && shown.fg == testing::terminal_colour_by_name(fg & 7) + (fg >= 8 ? 8 : 0);
        } else {
          // With eight colours the same foreground 10 must show as base 2 with bold on, and a dark
          // one with bold off.
          right = right && shown.fg == testing::terminal_colour_by_name(fg & 7) &&
                  shown.bold == (fg >= 8);
        }
      }
      if (!right) {
        ++wrong;
        ADD_FAILURE() << step << ": row " << row << " column " << column << " shows U+" << std::hex
                      << static_cast<unsigned>(shown.ch) << std::dec << " fg " << shown.fg << " bg "
                      << shown.bg << " for byte " << static_cast<int>(cell.byte) << " attribute "
                      << static_cast<int>(cell.attribute);
      }
    }
  }
  EXPECT_EQ(emulator.cursor(), model.cursor()) << step;
}

TEST(TerminalBackend, EveryStepShowsTheModelOnEachDescription) {
  const struct {
    const char* what;
    void (*act)(ScreenModel&);
  } steps[] = {
      {"blank screen", [](ScreenModel& m) { m.clear_screen(); }},
      {"coloured text",
       [](ScreenModel& m) {
         m.set_color(10, 0, 0);
         m.print_line("  *****  bright green");
         m.set_color(14, 0, 0);
         m.print_text("yellow");
         m.set_color(7, 0, 0);
         m.print_line(" then grey");
       }},
      {"blank runs inside a row",
       [](ScreenModel& m) {
         m.print_line("a" + std::string(30, ' ') + "b" + std::string(3, ' ') + "c");
       }},
      {"a background row",
       [](ScreenModel& m) {
         m.set_color(15, 1, 0);
         m.print_line("on blue" + std::string(40, ' ') + "x");
         m.set_color(4, 0, 0);
         m.print_line("dark on black after bright on blue");
       }},
      {"blinking then steady",
       [](ScreenModel& m) {
         m.set_color(20, 0, 0);
         m.print_text("blink");
         m.set_color(7, 0, 0);
         m.print_line(" steady");
       }},
      {"glyphs", [](ScreenModel& m) { m.print_line("\xB0\xB1\xDB \x01\x02 \xE1\x82"); }},
      {"a shorter line over a longer one",
       [](ScreenModel& m) {
         m.set_position(1, 1);
         m.print_text("short");
       }},
      {"a full row and the next",
       [](ScreenModel& m) {
         m.set_position(12, 1);
         m.print_text(std::string(80, '#'));
         m.print_line("next");
       }},
      {"blue blanks and a red letter between black ones",
       [](ScreenModel& m) {
         m.set_position(20, 1);
         m.set_color(7, 0, 0);
         m.print_text("x");
         m.set_color(7, 1, 0);
         m.print_text("  ");
         m.set_color(4, 0, 0);
         m.print_text("r");
         m.set_color(7, 0, 0);
         m.print_text("y");
         m.set_position(21, 1);
         m.print_text("x");
         m.set_color(7, 1, 0);
         m.print_text("  ");
         m.set_color(7, 0, 0);
         m.print_text("y");
       }},
      {"only the black ones changed",
       [](ScreenModel& m) {
         m.set_position(20, 1);
         m.print_text("X");
         m.set_position(20, 5);
         m.print_text("Y");
         m.set_position(21, 1);
         m.print_text("X");
         m.set_position(21, 4);
         m.print_text("Y");
       }},
      {"scrolled",
       [](ScreenModel& m) {
         for (int i = 0; i < 30; ++i) m.print_line("line " + std::to_string(i));
       }},
      {"the console path on row 25", [](ScreenModel& m) { m.write_console("\r\n\r\nbottom"); }},
      {"blank again in blue",
       [](ScreenModel& m) {
         m.set_color(7, 1, 0);
         m.clear_screen();
       }},
      {"text on blue", [](ScreenModel& m) { m.print_line("   on a blue screen"); }},
  };
  for (const Description& d : kTerminals) {
    SCOPED_TRACE(d.term);
    use_terminal(d.term);
    RecordingHost host;
    Emulator emulator;
    emulator.feed("old text that the screen covers\r\n\033[44mcoloured");
    ScreenModel model;
    const auto backend = drawn_backend(std::make_unique<TerminalScreen>(host, host::Stream::error));
    for (const auto& step : steps) {
      step.act(model);
      backend->show(model);
      emulator.feed(host.written);
      host.written.clear();
      expect_shows(emulator, model, d.sixteen, step.what);
    }
    backend->show(model);
    EXPECT_EQ(host.written, "") << "a screen that stands was drawn again";
  }
}

// Keys typed while a child runs are echoed by the terminal, and so is the key that ends it by a
// signal (^C, with no key left waiting); what it shows is then not known.
TEST(TerminalBackend, AfterAChildOnlyWhatDiffersIsDrawnUnlessKeysWereEchoed) {
  use_terminal("xterm-256color");
  struct Case {
    const char* what;
    bool keys;       // typed keys echoed and still waiting
    bool signalled;  // the child ended by a signal, its key echoed
  };
  for (const Case& c : {Case{"nothing else written", false, false},
                        Case{"keys echoed", true, false}, Case{"^C echoed", false, true}}) {
    SCOPED_TRACE(c.what);
    const bool echoed = c.keys || c.signalled;
    RecordingHost host;
    Emulator emulator;
    ScreenModel model;
    const auto backend = drawn_backend(std::make_unique<TerminalScreen>(host, host::Stream::error));
    model.clear_screen();
    model.set_color(10, 0, 0);
    for (int row = 1; row <= 20; ++row) model.print_line("row " + std::to_string(row) + " text");
    model.set_color(7, 0, 0);
    backend->show(model);
    backend->before_child(model);
    emulator.feed(host.written);
    host.written.clear();

    backend->console_output(model, "        1 file(s) copied\r\n");
    if (c.keys) {
      emulator.feed("typed keys\r\nmore\r\n");
      host.keys_waiting = true;
    }
    if (c.signalled) emulator.feed("^C");
    const std::size_t child = host.written.size();
    backend->after_child(model, c.signalled);
    const std::string after = host.written.substr(child);
    emulator.feed(host.written);
    expect_shows(emulator, model, true, "after the child");
    EXPECT_EQ(after.find("\033[2J"), std::string::npos) << "the display was erased";
    if (echoed) {
      EXPECT_GT(after.size(), 200u) << "the rows were not drawn again";
    } else {
      EXPECT_EQ(after, "") << "something was drawn again";
    }
  }
}

}  // namespace
}  // namespace owl
