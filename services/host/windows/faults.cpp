#include "services/host/windows/faults.h"

#include <array>

#ifdef _WIN32
#include <windows.h>
#endif

namespace owl::host::windows {
namespace {

#ifdef _WIN32
static_assert(code::file_not_found == ERROR_FILE_NOT_FOUND);
static_assert(code::path_not_found == ERROR_PATH_NOT_FOUND);
static_assert(code::too_many_open_files == ERROR_TOO_MANY_OPEN_FILES);
static_assert(code::invalid_function == ERROR_INVALID_FUNCTION);
static_assert(code::access_denied == ERROR_ACCESS_DENIED);
static_assert(code::not_enough_memory == ERROR_NOT_ENOUGH_MEMORY);
static_assert(code::out_of_memory == ERROR_OUTOFMEMORY);
static_assert(code::not_supported == ERROR_NOT_SUPPORTED);
static_assert(code::invalid_parameter == ERROR_INVALID_PARAMETER);
static_assert(code::file_exists == ERROR_FILE_EXISTS);
static_assert(code::already_exists == ERROR_ALREADY_EXISTS);
static_assert(code::write_protect == ERROR_WRITE_PROTECT);
static_assert(code::crc == ERROR_CRC);
static_assert(code::seek == ERROR_SEEK);
static_assert(code::sector_not_found == ERROR_SECTOR_NOT_FOUND);
static_assert(code::write_fault == ERROR_WRITE_FAULT);
static_assert(code::read_fault == ERROR_READ_FAULT);
static_assert(code::gen_failure == ERROR_GEN_FAILURE);
static_assert(code::sharing_violation == ERROR_SHARING_VIOLATION);
static_assert(code::lock_violation == ERROR_LOCK_VIOLATION);
static_assert(code::handle_disk_full == ERROR_HANDLE_DISK_FULL);
static_assert(code::disk_full == ERROR_DISK_FULL);
static_assert(code::file_too_large == ERROR_FILE_TOO_LARGE);
static_assert(code::directory == ERROR_DIRECTORY);
static_assert(code::io_device == ERROR_IO_DEVICE);
#endif

// One code and its fault. The table's size is written out, so a new row needs the count raised
// too.
struct FaultRow {
  std::uint32_t code;
  host::Fault fault;
};

// Every code not listed is a refusal.
constexpr std::array<FaultRow, 25> kFaults = {{
    {code::file_not_found, host::Fault::missing},
    {code::path_not_found, host::Fault::missing},
    {code::directory, host::Fault::not_folder},
    {code::file_exists, host::Fault::exists},
    {code::already_exists, host::Fault::exists},
    {code::sharing_violation, host::Fault::sharing},
    {code::lock_violation, host::Fault::sharing},
    {code::disk_full, host::Fault::no_space},
    {code::handle_disk_full, host::Fault::no_space},
    {code::disk_quota_exceeded, host::Fault::no_space},
    {code::file_too_large, host::Fault::too_large},
    {code::write_protect, host::Fault::read_only_fs},
    {code::crc, host::Fault::io},
    {code::seek, host::Fault::io},
    {code::sector_not_found, host::Fault::io},
    {code::write_fault, host::Fault::io},
    {code::read_fault, host::Fault::io},
    {code::gen_failure, host::Fault::io},
    {code::io_device, host::Fault::io},
    {code::not_enough_memory, host::Fault::no_memory},
    {code::out_of_memory, host::Fault::no_memory},
    {code::too_many_open_files, host::Fault::no_handles},
    {code::not_supported, host::Fault::unsupported},
    {code::invalid_function, host::Fault::unsupported},
    {code::access_denied, host::Fault::refused},
}};

}  // namespace

// Scans from the top and returns at the first match: 112 meets the disk_full row and gives
// no_space. Call it only after a failure, since 0 has no row and would come back as refused.
host::Fault fault_of(std::uint32_t code) {
  for (const FaultRow& row : kFaults) {
    if (row.code == code) return row.fault;
  }
  // An unlisted code such as 6 ends here, with the same fault as access_denied's own row.
  return host::Fault::refused;
}

bool held_elsewhere(host::Fault fault) {
  return fault == host::Fault::sharing || fault == host::Fault::refused;
}

host::Fault with_retries(const std::function<host::Fault()>& attempt,
                         const std::function<void(int ms)>& pause, int& tries) {
  tries = 0;
  for (int waited = 0;; waited += retry_step_ms) {
    ++tries;
    const host::Fault fault = attempt();
    if (!held_elsewhere(fault) || waited >= retry_for_ms) return fault;
    pause(retry_step_ms);
  }
}

host::Fault rename_with_retries(const RenameWays& ways, const std::function<void(int ms)>& pause,
                                int& tries, bool& posix_refused) {
  posix_refused = false;
  return with_retries(
      [&] {
        if (!posix_refused) {
          const std::uint32_t posix = ways.posix();
          if (posix != code::not_supported && posix != code::invalid_parameter) {
            return posix == 0 ? host::Fault::none : fault_of(posix);
          }
          posix_refused = true;
        }
        const std::uint32_t plain = ways.plain();
        return plain == 0 ? host::Fault::none : fault_of(plain);
      },
      pause, tries);
}

host::Fault lock_outcome(std::uint32_t create_error, MutexWait wait) {
  if (create_error == code::access_denied) return host::Fault::sharing;
  if (create_error != 0) return fault_of(create_error);
  switch (wait) {
    case MutexWait::taken:
    case MutexWait::abandoned:  // its holder ended without letting go: as good as free
      return host::Fault::none;
    case MutexWait::timeout:
      return host::Fault::sharing;
    case MutexWait::failed:
      break;
  }
  return host::Fault::unsupported;
}

}  // namespace owl::host::windows
