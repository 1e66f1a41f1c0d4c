#include "services/host/windows/device_names.h"

#include <array>

#include "services/errors.h"

namespace owl::windows {
namespace {

constexpr std::array<std::string_view, 4> kPlainDevices = {"CON", "PRN", "AUX", "NUL"};
constexpr std::array<std::string_view, 2> kNumberedDevices = {"COM", "LPT"};

}  // namespace

bool is_device_name(std::string_view component) {
  const std::string_view base = component.substr(0, component.find('.'));
  for (std::string_view device : kPlainDevices) {
    if (dos::same_letters(base, device)) return true;
  }
  if (base.size() != 4) return false;
  for (std::string_view device : kNumberedDevices) {
    if (dos::same_letters(base.substr(0, 3), device) && base[3] >= '1' && base[3] <= '9') {
      return true;
    }
  }
  return false;
}

int device_name_error(const dos::Name& name) {
  for (const std::string& component : name.components) {
    if (is_device_name(component)) return error::device_unavailable;
  }
  return 0;
}

}  // namespace owl::windows
