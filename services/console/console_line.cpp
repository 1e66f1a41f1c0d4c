// The typed line: input_line, edited live on a terminal, echoed on a plain one, read as it
// stands from a stream.
#include <cstdint>
#include <optional>
#include <string>

#include "services/console/console_state.h"
#include "services/console/line_editor.h"
#include "services/errors.h"

namespace owl {
namespace {

using namespace detail;

// One line as it stands in redirected input; nullopt at its end.
std::optional<std::string> read_stream_line(Console& c) {
  std::string line;
  bool any = false;
  for (;;) {
    const Keyboard::Read read = c.keyboard->next(kLineWaitMs);
    heed_breaks(c);
    if (read.status == Keyboard::Status::end) {
      if (!any) return std::nullopt;
      return line;
    }
    if (read.status != Keyboard::Status::key) continue;
    any = true;
    if (read.key == "\r") return line;
    // The bytes the line editor refuses never reach the item; a stream has no bell for them.
    if (!enters_line(static_cast<unsigned char>(read.key[0]))) continue;
    if (line.size() < kMaxInputLine) line += read.key;
  }
}

// What a plain terminal shows for a change of the typed line: the bytes no longer in it
// erased from the end (backspace, blank, backspace), then the new ones as typed.
std::string echo_of_change(std::string_view shown, std::string_view line) {
  std::size_t same = 0;
  while (same < shown.size() && same < line.size() && shown[same] == line[same]) ++same;
  std::string bytes;
  for (std::size_t i = same; i < shown.size(); ++i) bytes += "\b \b";
  bytes += line.substr(same);
  return bytes;
}

// Where the typed line stands on the screen model while it is edited: its start, which moves up
// as the window scrolls, and how much of it is drawn.
struct LineOnScreen {
  ScreenModel& model;
  int start_row;
  int start_column;
  std::uint64_t scrolls;
  std::size_t shown_length = 0;

  void follow_scrolls() {
    start_row -= static_cast<int>(model.window_scrolls() - scrolls);
    scrolls = model.window_scrolls();
  }

  // The cursor at the editor's place in the line, the window scrolled until that row shows.
  void place_cursor(const LineEditor& editor) {
    int row = start_row;
    int column = start_column;
    if (!(start_column > ScreenModel::kColumns && editor.line().empty())) {
      // Column 81 means the line begins on the next row.
      const int base =
          start_column > ScreenModel::kColumns ? ScreenModel::kColumns : start_column - 1;
      const int offset = base + static_cast<int>(editor.cursor());
      row = start_row + offset / ScreenModel::kColumns;
      column = offset % ScreenModel::kColumns + 1;
    }
    while (row > ScreenModel::kWindowRows) {
      model.scroll_window();
      follow_scrolls();
      --row;
    }
    model.set_position(row, column);
  }

  // The line drawn anew over what was shown of it, the rest blanked, and shown.
  void redraw(Console& c, const LineEditor& editor) {
    model.set_position(start_row, start_column);
    model.write(editor.line());
    if (shown_length > editor.line().size()) {
      model.write(std::string(shown_length - editor.line().size(), ' '));
    }
    follow_scrolls();
    shown_length = editor.line().size();
    place_cursor(editor);
    show(c);
  }

  // The line as entered, the position left behind it.
  void finish(const std::string& line) {
    model.set_position(start_row, start_column);
    model.write(line);
    follow_scrolls();
  }
};

// The next key for the line editor; none when the read brought no key for it (a refused byte
// rings the bell, a pause key pauses). The end of the input is a fatal error.
std::optional<std::string> next_line_key(Console& c, const std::source_location& where) {
  const Keyboard::Read read = c.keyboard->next(kLineWaitMs);
  if (ends_signalled_pause(read)) return std::nullopt;
  heed_breaks(c);
  switch (read.status) {
    case Keyboard::Status::end:
      fatal_error(error::input_past_end, where);
    case Keyboard::Status::refused:
      bell(c);
      return std::nullopt;
    case Keyboard::Status::none:
    case Keyboard::Status::interrupted:
      show(c);
      return std::nullopt;
    case Keyboard::Status::key:
      break;
  }
  if (is_pause_key(c, read.key)) {
    pause_until_key(c);
    return std::nullopt;
  }
  return read.key;
}

// One line typed with the line editor; shown live when the screen is the terminal, echoed
// when it is a terminal in stream mode.
std::string edit_line(Console& c, const std::source_location& where) {
  LineEditor editor;
  LineOnScreen screen{c.model, c.model.row(), c.model.column(), c.model.window_scrolls()};
  std::string echoed;

  screen.place_cursor(editor);
  show(c);
  for (;;) {
    const std::optional<std::string> key = next_line_key(c, where);
    if (!key) continue;
    switch (editor.press(*key)) {
      case LineEditor::Result::bell:
        bell(c);
        break;
      case LineEditor::Result::edited:
        if (c.terminal) screen.redraw(c, editor);
        if (c.echo != nullptr) {
          c.echo->echo(echo_of_change(echoed, editor.line()));
          echoed = editor.line();
        }
        break;
      case LineEditor::Result::done:
        if (c.terminal) screen.finish(editor.line());
        return editor.line();
    }
  }
}

}  // namespace

Text input_line(std::string_view prompt, std::source_location where) {
  check_break();
  detail::Console& c = detail::active();
  line_break.store(0);  // only a Ctrl+C during the wait counts
  c.in_input_line = true;
  for (;;) {
    c.model.write(prompt);
    c.model.write("? ");
    show(c);
    std::string line;
    if (c.keyboard->typed()) {
      line = edit_line(c, where);
      if (c.echo != nullptr) {
        c.echo->take_silently(c.model, line);  // shown as it was typed
      } else if (!c.terminal) {
        c.model.write(line);  // the stream shows the accepted line once
      }
    } else {
      std::optional<std::string> got = read_stream_line(c);
      if (!got) fatal_error(error::input_past_end, where);
      line = *got;
      c.model.write(line);
    }
    c.model.line_end();
    show(c);
    if (std::optional<std::string> item = clean_up_item(line)) {
      c.in_input_line = false;
      return *item;
    }
    c.model.line_end();
    c.model.write("Redo from start");
    c.model.line_end();
    show(c);
  }
}

}  // namespace owl
