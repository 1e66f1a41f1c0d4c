// A Windows console program for the pty tests under wine: shows what the console host will
// rely on. Console input: writes cells with WriteConsoleOutputW (PC attributes, code page 437
// characters as Unicode), places the cursor at row 6 column 21, shows "ready" and then one
// line per key event (its fields and its key text) until q; Ctrl+C comes through the control
// handler. Input from a pipe or file: writes "stream" and the bytes read, one line each.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "services/host/windows/key_event.h"

namespace {

std::atomic<int> breaks{0};

BOOL WINAPI on_control(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  breaks.fetch_add(1);
  return TRUE;
}

HANDLE out_handle() {
  return GetStdHandle(STD_OUTPUT_HANDLE);
}

// Writes the text at row, column (0-based) in one attribute through the cell call.
void put(SHORT row, SHORT column, const std::wstring& text, WORD attribute) {
  std::wstring cells = text;
  std::basic_string<CHAR_INFO> buffer;
  for (wchar_t c : cells) {
    CHAR_INFO cell{};
    cell.Char.UnicodeChar = c;
    cell.Attributes = attribute;
    buffer.push_back(cell);
  }
  const COORD size{static_cast<SHORT>(buffer.size()), 1};
  SMALL_RECT area{column, row, static_cast<SHORT>(column + buffer.size() - 1), row};
  WriteConsoleOutputW(out_handle(), buffer.data(), size, COORD{0, 0}, &area);
}

std::wstring widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

std::string describe(const KEY_EVENT_RECORD& k) {
  const owl::host::windows::KeyText text = owl::host::windows::key_text(
      {true, k.wVirtualKeyCode, k.wVirtualScanCode, static_cast<char16_t>(k.uChar.UnicodeChar),
       k.dwControlKeyState});
  char line[120];
  std::snprintf(line, sizeof line, "vk=%u scan=%u ch=%u state=%lx key=", k.wVirtualKeyCode,
                k.wVirtualScanCode, static_cast<unsigned>(k.uChar.UnicodeChar),
                static_cast<unsigned long>(k.dwControlKeyState));
  std::string shown = line;
  if (text.kind == owl::host::windows::KeyText::Kind::none) shown += "none";
  if (text.kind == owl::host::windows::KeyText::Kind::character)
    shown += "U+" + std::to_string(text.code_point);
  for (char c : text.text) {
    std::snprintf(line, sizeof line, "%02X", static_cast<unsigned char>(c));
    shown += line;
  }
  return shown;
}

int stream_mode(HANDLE in) {
  DWORD written = 0;
  WriteFile(out_handle(), "stream\r\n", 8, &written, nullptr);
  unsigned char byte = 0;
  DWORD got = 0;
  while (ReadFile(in, &byte, 1, &got, nullptr) && got == 1) {
    char line[16];
    const int n = std::snprintf(line, sizeof line, "byte %u\r\n", byte);
    WriteFile(out_handle(), line, static_cast<DWORD>(n), &written, nullptr);
  }
  return 0;
}

}  // namespace

int main() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved_mode = 0;
  if (!GetConsoleMode(in, &saved_mode)) return stream_mode(in);

  SetConsoleMode(in, ENABLE_PROCESSED_INPUT);
  SetConsoleCtrlHandler(on_control, TRUE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(out_handle(), &info);

  // Yellow on blue, a blinking attribute (bit 7), and code page 437 bytes B0 CD 82 DB E1 as
  // their Unicode forms.
  put(0, 0, L"Owl probe", 0x1E);
  put(0, 10, L"\u2591\u2550\u00e9\u2588\u00df", 0x4F);
  put(0, 20, L"blink", 0x8A);
  char size[40];
  std::snprintf(size, sizeof size, "size %dx%d", info.srWindow.Right - info.srWindow.Left + 1,
                info.srWindow.Bottom - info.srWindow.Top + 1);
  put(1, 0, widen(size), 0x07);
  put(2, 0, L"ready", 0x07);
  SetConsoleCursorPosition(out_handle(), COORD{20, 5});

  SHORT row = 7;
  int shown_breaks = 0;
  while (true) {
    if (WaitForSingleObject(in, 50) == WAIT_OBJECT_0) {
      INPUT_RECORD record{};
      DWORD got = 0;
      if (!ReadConsoleInputW(in, &record, 1, &got) || got == 0) break;
      if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
      put(row, 0, widen(describe(record.Event.KeyEvent)) + std::wstring(20, L' '), 0x07);
      row = static_cast<SHORT>(row == 23 ? 7 : row + 1);
      SetConsoleCursorPosition(out_handle(), COORD{20, 5});
      if (record.Event.KeyEvent.uChar.UnicodeChar == L'q') break;
    }
    if (breaks.load() != shown_breaks) {
      shown_breaks = breaks.load();
      put(3, 0, widen("break " + std::to_string(shown_breaks)), 0x07);
      SetConsoleCursorPosition(out_handle(), COORD{20, 5});
    }
  }
  SetConsoleMode(in, saved_mode);
  return 0;
}
