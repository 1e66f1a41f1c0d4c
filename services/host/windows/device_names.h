// The Windows host's rules on names: the device names, which reach a device instead of a file
// in any folder and with any extension; whether a name reached the entry it names; the form of
// a long path for the file calls. Pure.
#pragma once

#include <string>
#include <string_view>

namespace owl::host::windows {

// Whether a name component (8+3 form, any case; code page 437 as the drive gives it, or
// UTF-8) is a device name of the host: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM and LPT with a
// digit 1-9 or a superscript one, two or three (Windows counts those as digits there), with
// or without an extension.
bool is_device_name(std::string_view component);

// Whether the entry that a requested path reached is the one it names: the last component of
// the entry's own path as the system spells it (a final path, or a folder listing's name)
// equals the requested path's last component by same_letters, the rule the drive matches
// names by; both in UTF-8. NTFS also finds and opens a file by its short name
// (KAREER~1.SVE for "Kareer04 - Copy.sve"): such a name reaches another file than it names.
// A last component "", "." or ".." names no entry of its own and passes.
bool reached_by_its_own_name(std::string_view entry_path, std::string_view requested_path);

// A full path as the file calls take it: one longer than 240 characters ("C:\...",
// "\\server\share\...") in its "\\?\" form, so that a game folder near the old limit of 260
// still holds the copy's longer temporary name; a shorter or already prefixed path as it is.
std::wstring long_path_form(const std::wstring& path);

}  // namespace owl::host::windows
