#include "services/host/windows/terminal.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <string>

#include "services/code_page.h"
#include "services/host/windows/console_cell.h"
#include "services/host/windows/key_event.h"

namespace owl {
namespace host::windows {
namespace {

static_assert(input_mode::processed == ENABLE_PROCESSED_INPUT);
static_assert(input_mode::line == ENABLE_LINE_INPUT);
static_assert(input_mode::echo == ENABLE_ECHO_INPUT);
static_assert(input_mode::window == ENABLE_WINDOW_INPUT);
static_assert(input_mode::mouse == ENABLE_MOUSE_INPUT);
static_assert(input_mode::insert == ENABLE_INSERT_MODE);
static_assert(input_mode::quick_edit == ENABLE_QUICK_EDIT_MODE);
static_assert(input_mode::extended_flags == ENABLE_EXTENDED_FLAGS);

using host::Stream;

HANDLE standard_handle(Stream stream) {
  switch (stream) {
    case Stream::input:
      return GetStdHandle(STD_INPUT_HANDLE);
    case Stream::output:
      return GetStdHandle(STD_OUTPUT_HANDLE);
    case Stream::error:
      return GetStdHandle(STD_ERROR_HANDLE);
  }
  return INVALID_HANDLE_VALUE;
}

// Whether the handle is a console's input or screen buffer (a pipe, a file or NUL is not).
bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// What the end of a run puts back, shared with the control handler's thread: set while the
// run starts, before the handler is installed.
struct Saved {
  HANDLE input = INVALID_HANDLE_VALUE;
  DWORD input_mode = 0;
  bool input_saved = false;
  HANDLE screen = INVALID_HANDLE_VALUE;
  WORD attributes = 7;
  CONSOLE_CURSOR_INFO cursor{};
  COORD origin{};  // the visible window's top left: row 1, column 1 of the model
  bool screen_saved = false;
};
Saved g_saved;

// Set by the keyboard when the console reports a change of its buffer's size (conhost's reflow,
// a terminal's resize): the next draw redraws every cell at the window's new top left.
std::atomic<bool> g_resized{false};

// The main thread, duplicated when the handlers are installed: the control handler runs on a
// thread of its own, and stops this one before it touches the file table.
HANDLE g_main_thread = nullptr;
std::atomic<bool> g_main_stopped{false};

std::atomic<void (*)(int)> g_on_interrupt{nullptr};
std::atomic<void (*)(int)> g_on_end{nullptr};
// Set by the control handler so that a wait for input sees Ctrl+C at once.
const HANDLE g_interrupt = CreateEventW(nullptr, FALSE, FALSE, nullptr);

std::array<char, 256> g_exit_bytes{};
std::size_t g_exit_size = 0;

BOOL WINAPI on_control(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (void (*handler)(int) = g_on_interrupt.load()) handler(host::interrupt_signal);
      SetEvent(g_interrupt);
      return TRUE;
    // A console program gets CTRL_CLOSE_EVENT when its window is closed, also at a log-off or
    // a shut-down, which send their own events only to services: those two stay for a run
    // as one. The system ends the process when the handler returns (or some seconds after):
    // the clean-up runs here, on the handler's own thread, once the main thread is stopped,
    // so that the two never use the file table at once.
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (void (*handler)(int) = g_on_end.load()) {
        if (g_main_thread != nullptr && GetCurrentThreadId() != GetThreadId(g_main_thread) &&
            SuspendThread(g_main_thread) != static_cast<DWORD>(-1)) {
          g_main_stopped.store(true);
        }
        handler(hang_up);
      }
      return FALSE;
  }
  return FALSE;
}

void write_all(HANDLE handle, const char* bytes, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = size > 65536 ? 65536 : static_cast<DWORD>(size);
    if (!WriteFile(handle, bytes, chunk, &written, nullptr) || written == 0) return;
    bytes += written;
    size -= written;
  }
}

// The console's colours and cursor as found, the cursor on row 25 and one line end below the
// last screen, where the shell's prompt goes. Only console calls: safe on the handler's thread.
void restore_screen() {
  if (!g_saved.screen_saved) return;
  SetConsoleTextAttribute(g_saved.screen, g_saved.attributes);
  SetConsoleCursorInfo(g_saved.screen, &g_saved.cursor);
  SetConsoleCursorPosition(
      g_saved.screen,
      COORD{g_saved.origin.X, static_cast<SHORT>(g_saved.origin.Y + screen_rows - 1)});
  DWORD written = 0;
  WriteConsoleW(g_saved.screen, L"\r\n", 2, &written, nullptr);
}

class ConsoleTerminal final : public host::Terminal {
 public:
  bool is_terminal(Stream stream) override { return is_console(standard_handle(stream)); }

  bool size(int& rows, int& columns) override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(standard_handle(Stream::output), &info)) return false;
    rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    columns = info.srWindow.Right - info.srWindow.Left + 1;
    return true;
  }

  bool enter_raw() override {
    const HANDLE input = standard_handle(Stream::input);
    DWORD mode = 0;
    if (!GetConsoleMode(input, &mode)) return false;
    g_saved.input = input;
    g_saved.input_mode = mode;
    g_saved.input_saved = true;
    return SetConsoleMode(input, raw_input_mode()) != 0;
  }

  void leave_raw() override {
    if (g_saved.input_saved) SetConsoleMode(g_saved.input, restored_input_mode(g_saved.input_mode));
  }

  Wait wait_input(int timeout_ms) override {
    const HANDLE input = standard_handle(Stream::input);
    const DWORD timeout = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    if (is_console(input)) {
      const HANDLE both[2] = {input, g_interrupt};
      switch (WaitForMultipleObjects(2, both, FALSE, timeout)) {
        case WAIT_OBJECT_0:
          return Wait::ready;
        case WAIT_OBJECT_0 + 1:
          return Wait::interrupted;
        default:
          return Wait::timeout;
      }
    }
    if (GetFileType(input) != FILE_TYPE_PIPE) return Wait::ready;  // a file is always ready
    // A pipe has no waitable state: it is looked at every millisecond or so.
    const ULONGLONG deadline = GetTickCount64() + timeout;
    for (;;) {
      DWORD available = 0;
      // A pipe that cannot be looked at (also a closed one) is read: the read tells.
      if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) || available > 0) {
        return Wait::ready;
      }
      if (WaitForSingleObject(g_interrupt, 0) == WAIT_OBJECT_0) return Wait::interrupted;
      if (timeout != INFINITE && GetTickCount64() >= deadline) return Wait::timeout;
      Sleep(1);
    }
  }

  std::size_t read_input(char* buffer, std::size_t size) override {
    DWORD got = 0;
    const DWORD most = size > 65536 ? 65536 : static_cast<DWORD>(size);
    // A broken pipe is the end of input, like any other failed read.
    if (!ReadFile(standard_handle(Stream::input), buffer, most, &got, nullptr)) return 0;
    return got;
  }

  void discard_input() override {
    const HANDLE input = standard_handle(Stream::input);
    if (is_console(input)) FlushConsoleInputBuffer(input);
  }

  void write_output(Stream stream, std::string_view bytes) override {
    write_all(standard_handle(stream), bytes.data(), bytes.size());
  }

  void sleep_ms(int milliseconds) override { Sleep(static_cast<DWORD>(milliseconds)); }

  // A size change comes as an input event, which the keyboard reads (the next draw redraws
  // every cell); the console has no pause key: Ctrl+S is a key read at key waits.
  void install_signal_handlers(const host::SignalHandlers& handlers) override {
    if (handlers.on_interrupt) g_on_interrupt.store(handlers.on_interrupt);
    if (handlers.on_end) g_on_end.store(handlers.on_end);
    if (g_main_thread == nullptr &&
        !DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                         &g_main_thread, THREAD_SUSPEND_RESUME | THREAD_QUERY_LIMITED_INFORMATION,
                         FALSE, 0)) {
      g_main_thread = nullptr;  // the handler then runs beside it, as it would without
    }
    if (!installed_) installed_ = SetConsoleCtrlHandler(on_control, TRUE) != 0;
  }

  void set_signal_exit_bytes(std::string_view bytes) override {
    g_exit_size = std::min(bytes.size(), g_exit_bytes.size() - 1);
    std::copy_n(bytes.data(), g_exit_size, g_exit_bytes.data());
  }

  // Only console calls: safe on the control handler's thread.
  void restore_from_signal() noexcept override {
    write_all(standard_handle(Stream::output), g_exit_bytes.data(), g_exit_size);
    leave_raw();
    restore_screen();
  }

  // Windows has no signal to raise again: the status is what a POSIX shell would report.
  // With the main thread stopped by the control handler, the process ends at once: the
  // library's own ending could wait for a lock that the stopped thread holds, and every file
  // was written out and closed with the system's calls already.
  [[noreturn]] void end_by_signal(int number) noexcept override {
    if (g_main_stopped.load())
      TerminateProcess(GetCurrentProcess(), static_cast<UINT>(128 + number));
    ExitProcess(static_cast<UINT>(128 + number));
  }

 private:
  bool installed_ = false;
};

class ConsoleWindow final : public host::DrawnScreen {
 public:
  ConsoleWindow() : screen_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(screen_, &info);
    g_saved.screen = screen_;
    g_saved.attributes = info.wAttributes;
    GetConsoleCursorInfo(screen_, &g_saved.cursor);
    g_saved.origin = COORD{info.srWindow.Left, info.srWindow.Top};
    g_saved.screen_saved = true;
  }

  void show(const ScreenView& model) override {
    if (g_resized.exchange(false)) {
      // The buffer was reflowed or resized: every cell again, at the window's top left now.
      CONSOLE_SCREEN_BUFFER_INFO info{};
      if (GetConsoleScreenBufferInfo(screen_, &info)) {
        g_saved.origin = COORD{info.srWindow.Left, info.srWindow.Top};
      }
      shown_valid_ = false;
    }
    std::array<CHAR_INFO, screen_rows * screen_columns> cells{};
    int first = -1, last = -1;  // rows that differ from what the console shows
    for (int row = 0; row < screen_rows; ++row) {
      bool differs = !shown_valid_;
      for (int column = 0; column < screen_columns; ++column) {
        const ConsoleCell cell = console_cell(model.cell(row + 1, column + 1));
        const std::size_t at = static_cast<std::size_t>(row * screen_columns + column);
        cells[at].Char.UnicodeChar = static_cast<WCHAR>(cell.character);
        cells[at].Attributes = cell.attribute;
        differs = differs || !(shown_[at] == cell);
        shown_[at] = cell;
      }
      if (differs) {
        if (first < 0) first = row;
        last = row;
      }
    }
    shown_valid_ = true;
    const COORD origin = g_saved.origin;
    if (first >= 0) {
      SMALL_RECT area{origin.X, static_cast<SHORT>(origin.Y + first),
                      static_cast<SHORT>(origin.X + screen_columns - 1),
                      static_cast<SHORT>(origin.Y + last)};
      WriteConsoleOutputW(screen_, cells.data() + first * screen_columns,
                          COORD{screen_columns, screen_rows}, COORD{0, 0}, &area);
    }
    const auto [row, column] = model.cursor();
    if (row != cursor_row_ || column != cursor_column_ || first >= 0) {
      SetConsoleCursorPosition(screen_, COORD{static_cast<SHORT>(origin.X + column - 1),
                                              static_cast<SHORT>(origin.Y + row - 1)});
      cursor_row_ = row;
      cursor_column_ = column;
    }
    if (model.bells > 0) {
      DWORD written = 0;
      WriteConsoleW(screen_, L"\a", 1, &written, nullptr);
    }
  }

  void before_child(const ScreenView& model) override {
    show(model);
    SetConsoleTextAttribute(screen_, g_saved.attributes);
  }

  void after_child(const ScreenView& model, bool) override {
    // The child has the console too (its input, maybe its own writes): every cell again.
    shown_valid_ = false;
    show(model);
  }

  void finish(const ScreenView& model) override {
    show(model);
    restore_screen();
    cursor_row_ = cursor_column_ = -1;
  }

 private:
  HANDLE screen_;
  std::array<ConsoleCell, screen_rows * screen_columns> shown_{};
  bool shown_valid_ = false;
  int cursor_row_ = -1;
  int cursor_column_ = -1;
};

class ConsoleKeyboard final : public host::Keyboard {
 public:
  explicit ConsoleKeyboard(host::Terminal& terminal)
      : terminal_(terminal), input_(GetStdHandle(STD_INPUT_HANDLE)) {}

  Read next(int wait_ms) override {
    for (;;) {
      if (!keys_.empty()) {
        Read read = std::move(keys_.front());
        keys_.pop_front();
        return read;
      }
      switch (terminal_.wait_input(wait_ms)) {
        case host::Terminal::Wait::timeout:
          return {Status::none, {}};
        case host::Terminal::Wait::interrupted:
          return {Status::interrupted, {}};
        case host::Terminal::Wait::ready:
          break;
      }
      if (!fill()) return {Status::end, {}};
      wait_ms = 0;  // one wait per call at most
    }
  }

  void discard() override {
    FlushConsoleInputBuffer(input_);
    keys_.clear();
  }

  bool typed() const override { return true; }

 private:
  // The waiting input records as keys; false when the console cannot be read.
  bool fill() {
    std::array<INPUT_RECORD, 64> records{};
    DWORD got = 0;
    if (!ReadConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()), &got)) {
      return false;
    }
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) g_resized.store(true);
      if (records[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& k = records[i].Event.KeyEvent;
      const KeyText text =
          key_text({k.bKeyDown != 0, k.wVirtualKeyCode, k.wVirtualScanCode,
                    static_cast<char16_t>(k.uChar.UnicodeChar), k.dwControlKeyState});
      for (WORD n = 0; n < (k.wRepeatCount > 0 ? k.wRepeatCount : 1); ++n) take(text);
    }
    return true;
  }

  void take(const KeyText& text) {
    switch (text.kind) {
      case KeyText::Kind::none:
        return;
      case KeyText::Kind::key:
        keys_.push_back({Status::key, text.text});
        return;
      case KeyText::Kind::character:
        if (const unsigned char byte = cp437_from_unicode(text.code_point); byte != 0) {
          keys_.push_back({Status::key, std::string(1, static_cast<char>(byte))});
        } else {
          keys_.push_back({Status::refused, {}});
        }
        return;
    }
  }

  host::Terminal& terminal_;
  HANDLE input_;
  std::deque<Read> keys_;
};

}  // namespace

std::unique_ptr<host::DrawnScreen> console_screen(host::Terminal&) {
  return std::make_unique<ConsoleWindow>();
}

std::unique_ptr<host::Keyboard> console_keyboard(host::Terminal& terminal) {
  return std::make_unique<ConsoleKeyboard>(terminal);
}

}  // namespace host::windows

host::Terminal& host::host_terminal() {
  static windows::ConsoleTerminal* const terminal =
      new windows::ConsoleTerminal;  // used to the end
  return *terminal;
}

}  // namespace owl
