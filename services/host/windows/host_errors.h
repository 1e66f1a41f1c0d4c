// The Windows error codes (GetLastError) as the DOS errors of the file services: one table,
// with the meanings of the POSIX host's mapping. Pure: the codes are numbers here, checked
// against the Windows headers where those exist.
#pragma once

#include <cstdint>

namespace owl::windows {

// Where the error met the program: opening an existing file, creating a missing one, or a
// transfer (read, write, sync, close).
enum class Stage { open, create, transfer };

// The DOS error number for a Windows error code at that stage.
int dos_error(std::uint32_t code, Stage stage);

// The Windows error codes that the table names (the values of the Windows headers).
namespace code {
inline constexpr std::uint32_t file_not_found = 2;
inline constexpr std::uint32_t path_not_found = 3;
inline constexpr std::uint32_t access_denied = 5;
inline constexpr std::uint32_t write_protect = 19;
inline constexpr std::uint32_t crc = 23;
inline constexpr std::uint32_t seek = 25;
inline constexpr std::uint32_t sector_not_found = 27;
inline constexpr std::uint32_t write_fault = 29;
inline constexpr std::uint32_t read_fault = 30;
inline constexpr std::uint32_t gen_failure = 31;
inline constexpr std::uint32_t sharing_violation = 32;
inline constexpr std::uint32_t lock_violation = 33;
inline constexpr std::uint32_t handle_disk_full = 39;
inline constexpr std::uint32_t disk_full = 112;
inline constexpr std::uint32_t file_too_large = 223;
inline constexpr std::uint32_t directory = 267;  // "the directory name is invalid"
inline constexpr std::uint32_t io_device = 1117;
inline constexpr std::uint32_t disk_quota_exceeded = 1295;  // not in mingw-w64's headers
}  // namespace code

}  // namespace owl::windows
