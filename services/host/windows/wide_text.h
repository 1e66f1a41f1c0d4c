// The UTF-8 text of the services and the UTF-16 text of the Windows calls, converted in one
// place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace owl::host::windows {

// The UTF-16 form of UTF-8 text.
std::wstring wide(std::string_view utf8);
std::u16string utf16(std::string_view utf8);

// The UTF-8 form of size UTF-16 units.
std::string narrow(const wchar_t* text, std::size_t size);

}  // namespace owl::host::windows
