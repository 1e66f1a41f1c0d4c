#include "services/host/windows/device_names.h"

#include <array>
#include <string>

#include "services/code_page.h"

namespace owl::host::windows {
namespace {

constexpr std::array<std::string_view, 6> kPlainDevices = {"CON", "PRN",    "AUX",
                                                           "NUL", "CONIN$", "CONOUT$"};
constexpr std::array<std::string_view, 2> kNumberedDevices = {"COM", "LPT"};
// The digits of a numbered device besides 1-9: superscript one, two and three in UTF-8, and
// superscript two as code page 437 has it (byte FD; it has no superscript one or three).
constexpr std::array<std::string_view, 4> kSuperscriptDigits = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3",
                                                                "\xFD"};

// The part before the extension with its ASCII letters in upper case.
std::string upper_base(std::string_view component) {
  std::string base(component.substr(0, component.find('.')));
  for (char& c : base) c = ascii_upper(c);
  return base;
}

bool is_device_digit(std::string_view digit) {
  if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') return true;
  for (std::string_view superscript : kSuperscriptDigits) {
    if (digit == superscript) return true;
  }
  return false;
}

// The last component of a path with either separator.
std::string_view last_component(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool is_device_name(std::string_view component) {
  const std::string base = upper_base(component);
  for (std::string_view device : kPlainDevices) {
    if (base == device) return true;
  }
  for (std::string_view device : kNumberedDevices) {
    if (std::string_view(base).substr(0, 3) == device &&
        is_device_digit(std::string_view(base).substr(3))) {
      return true;
    }
  }
  return false;
}

bool reached_by_its_own_name(std::string_view entry_path, std::string_view requested_path) {
  const std::string_view requested = last_component(requested_path);
  if (requested.empty() || requested == "." || requested == "..") return true;
  return same_letters(last_component(entry_path), requested);
}

std::wstring long_path_form(const std::wstring& path) {
  constexpr std::size_t kLongerThan = 240;
  const std::wstring_view whole = path;
  if (path.size() <= kLongerThan || whole.starts_with(L"\\\\?\\")) return path;
  if (whole.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

}  // namespace owl::host::windows
