/*
 * Converts text between UTF-8 and UTF-16 through the Win32 calls, asking first for the length and
 * then filling a string of that size.
 */
#include "services/host/windows/wide_text.h"

#include <windows.h>

namespace owl::host::windows {

std::wstring wide(std::string_view utf8) {
  // The call rejects a length of zero, so empty text returns early.
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::u16string utf16(std::string_view utf8) {
  const std::wstring units = wide(utf8);
  // wchar_t is 16 bits on Windows, so units copy one to one.
  return std::u16string(units.begin(), units.end());
}

std::string narrow(const wchar_t* text, std::size_t size) {
  if (size == 0) return {};
  // An explicit size means no terminator is counted: a surrogate pair, size 2, gives n = 4.
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace owl::host::windows
