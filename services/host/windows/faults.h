// The Windows error codes (GetLastError) as the host seam's faults: one table, with the meanings
// of the POSIX host's mapping. Pure: the codes are numbers here, checked against the Windows
// headers where those exist.
#pragma once

#include <cstdint>
#include <functional>

#include "services/host/host.h"

namespace owl::host::windows {

// The host seam's fault for a Windows error code, by the POSIX host's meanings; the services
// turn it into the DOS error of the stage where it was met.
host::Fault fault_of(std::uint32_t code);

// A rename or an erase that another program holds up is tried again: a scanner or a sync
// client opens a file that was just written, for a moment, and Windows then refuses to
// replace or remove it with "access denied" or a sharing violation. About two seconds in
// short steps; then the last fault is reported.
inline constexpr int retry_step_ms = 50;
inline constexpr int retry_for_ms = 2000;

// Whether a fault is one that another program's hold on the file gives.
bool held_elsewhere(host::Fault fault);

// Runs the attempt until it succeeds, meets a fault that no hold gives, or the time is up,
// pausing a step between tries (the pause is the caller's: Sleep, or a test's record); the
// last attempt's fault, with the number of attempts in tries.
host::Fault with_retries(const std::function<host::Fault()>& attempt,
                         const std::function<void(int ms)>& pause, int& tries);

// The rename of the replacing copy: first with POSIX semantics (it replaces a file that
// another program holds with delete sharing), then, where that is refused as unknown (a file
// system without it, an older system, wine: "not supported" or "invalid parameter"), the plain
// rename with replace, which is kept for the later tries. Each attempt gives a Windows error
// code, 0 for done.
struct RenameWays {
  std::function<std::uint32_t()> posix;
  std::function<std::uint32_t()> plain;
};
// The fault of the rename, retried as above; posix_refused tells whether the plain way ran.
host::Fault rename_with_retries(const RenameWays& ways, const std::function<void(int ms)>& pause,
                                int& tries, bool& posix_refused);

// What taking the start folder's named mutex came to. create_error: 0 when the mutex was
// made or opened, else the code of the refusal; wait: the wait's outcome on it.
enum class MutexWait { taken, abandoned, timeout, failed };
// none: held now; sharing: another run holds it, or made it so that this run may not open it
// (a run started as administrator: its mutex refuses an ordinary one "access denied"); any
// other fault: no lock can be had here, and the run goes on without one.
host::Fault lock_outcome(std::uint32_t create_error, MutexWait wait);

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
inline constexpr std::uint32_t invalid_parameter = 87;
inline constexpr std::uint32_t file_exists = 80;
inline constexpr std::uint32_t already_exists = 183;
inline constexpr std::uint32_t disk_full = 112;
inline constexpr std::uint32_t file_too_large = 223;
inline constexpr std::uint32_t directory = 267;  // "the directory name is invalid"
inline constexpr std::uint32_t io_device = 1117;
inline constexpr std::uint32_t disk_quota_exceeded = 1295;  // not in mingw-w64's headers
}  // namespace code

}  // namespace owl::host::windows
