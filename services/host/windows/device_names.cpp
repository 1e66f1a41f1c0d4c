/*
 * Tells reserved names by reducing a component to its upper-case base and comparing that with two
 * tables, one of whole names and one of prefixes that need a digit.
 */
#include "services/host/windows/device_names.h"

#include <array>
#include <string>

namespace owl::host::windows {
namespace {

constexpr std::array<std::string_view, 4> kPlainDevices = {"CON", "PRN", "AUX", "NUL"};
constexpr std::array<std::string_view, 2> kNumberedDevices = {"COM", "LPT"};

// The part before the extension with its ASCII letters in upper case.
std::string upper_base(std::string_view component) {
  // Cuts at the first dot, so "nul.tar.gz" gives "nul"; without a dot, npos keeps the whole
  // component.
  std::string base(component.substr(0, component.find('.')));
  for (char& c : base) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return base;
}

}  // namespace

bool is_device_name(std::string_view component) {
  const std::string base = upper_base(component);
  for (std::string_view device : kPlainDevices) {
    if (base == device) return true;
  }
  // Keeps base[3] below in range, and lets "COM" and "COM10" pass as ordinary names.
  if (base.size() != 4) return false;
  for (std::string_view device : kNumberedDevices) {
    if (std::string_view(base).substr(0, 3) == device && base[3] >= '1' && base[3] <= '9') {
      return true;
    }
  }
  return false;
}

}  // namespace owl::host::windows
