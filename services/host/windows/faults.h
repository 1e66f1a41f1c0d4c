// The Windows error codes (GetLastError) as the host seam's faults: one table, with the meanings
// of the POSIX host's mapping. Pure: the codes are numbers here, checked against the Windows
// headers where those exist.
#pragma once

#include <cstdint>

#include "services/host/host.h"

namespace owl::host::windows {

// The host seam's fault for a Windows error code, by the POSIX host's meanings; the services
// turn it into the DOS error of the stage where it was met.
host::Fault fault_of(std::uint32_t code);

// The Windows error codes that the table names (the values of the Windows headers).
namespace code {
inline constexpr std::uint32_t file_not_found = 2;
inline constexpr std::uint32_t path_not_found = 3;
inline constexpr std::uint32_t too_many_open_files = 4;
inline constexpr std::uint32_t invalid_function = 1;
inline constexpr std::uint32_t access_denied = 5;
inline constexpr std::uint32_t not_enough_memory = 8;
inline constexpr std::uint32_t out_of_memory = 14;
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
inline constexpr std::uint32_t not_supported = 50;
inline constexpr std::uint32_t file_exists = 80;
inline constexpr std::uint32_t already_exists = 183;
inline constexpr std::uint32_t disk_full = 112;
inline constexpr std::uint32_t file_too_large = 223;
inline constexpr std::uint32_t directory = 267;  // "the directory name is invalid"
inline constexpr std::uint32_t io_device = 1117;
inline constexpr std::uint32_t disk_quota_exceeded = 1295;  // not in mingw-w64's headers
}  // namespace code

}  // namespace owl::host::windows
