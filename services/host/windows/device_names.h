// The Windows host's device names, which reach a device instead of a file in any folder and
// with any extension. Pure.
#pragma once

#include <string_view>

namespace owl::host::windows {

// Whether a name component (8+3 form, any case) is a device name of the host: CON, PRN, AUX,
// NUL, COM1-9 or LPT1-9, with or without an extension.
bool is_device_name(std::string_view component);

}  // namespace owl::host::windows
