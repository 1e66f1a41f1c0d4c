// The DOS error numbers that end a run, and their messages.
#pragma once

#include <string>
#include <string_view>

#include "services/host/host.h"

namespace owl {

namespace error {
inline constexpr int illegal_function_call = 5;
inline constexpr int out_of_memory = 7;
inline constexpr int device_timeout = 24;
inline constexpr int device_fault = 25;
inline constexpr int out_of_paper = 27;
inline constexpr int bad_file_name_or_number = 52;
inline constexpr int file_already_open = 55;
inline constexpr int device_io_error = 57;
inline constexpr int disk_full = 61;
inline constexpr int input_past_end = 62;
inline constexpr int bad_record_number = 63;
inline constexpr int bad_file_name = 64;
inline constexpr int too_many_files = 67;
inline constexpr int device_unavailable = 68;
inline constexpr int permission_denied = 70;
inline constexpr int disk_not_ready = 71;
inline constexpr int disk_media_error = 72;
inline constexpr int path_file_access_error = 75;
inline constexpr int path_not_found = 76;
}  // namespace error

// The DOS error of a host fault met while a name is looked up or opened: 76 for a missing
// entry or folder, 70 for a file another program holds, 67 when no more files can be open,
// else 75.
int open_error(host::Fault fault);

// The DOS error of a host fault met while a missing file is created: 67 when the disk has no
// room for the entry, else as at an open.
int create_error(host::Fault fault);

// The DOS error of a host fault met while bytes are moved: 61 for a full disk or the size
// limit, 57 for a device failure, else 75.
int transfer_error(host::Fault fault);

// The message of an error number ("Disk full"); an unknown number gives "Unprintable error".
std::string_view error_message(int number);

// The player's line under a fatal report: what the player can do about the host's fault, in
// their words (the report itself keeps the DOS error a player may look up). Given only where
// the services know the cause; NAME is the DOS name the program gave the service.
namespace player_line {
inline constexpr std::string_view read_only_folder = " The folder is read-only.";
inline constexpr std::string_view dos_name =
    " Names are DOS names: at most 8 characters, a dot and 3 more, no blanks.";
// For a fault that says it all by itself (no more open files, a full disk or the size limit,
// a file held by another program); empty for any other.
std::string for_fault(host::Fault fault, std::string_view name);
// For a file the host marks read-only.
std::string read_only(std::string_view name);
}  // namespace player_line

}  // namespace owl
