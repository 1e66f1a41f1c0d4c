#include "services/host/windows/copy.h"

#include <windows.h>

#include <vector>

#include "services/host/windows/faults.h"

// The replacing copy's mechanism on this host; which copies are allowed and what a failure
// is called stay with the command that asks for it.
namespace owl::host::windows {
namespace {

Fault last_fault() {
  return fault_of(GetLastError());
}

HANDLE handle_of(Handle file) {
  return reinterpret_cast<HANDLE>(file);
}

// A name beside the target that no DOS name reaches (a blank and two dots in it).
std::wstring temporary_beside(const std::wstring& target) {
  const std::size_t slash = target.find_last_of(L'\\');
  const std::wstring folder = target.substr(0, slash + 1);
  return folder + L"owl copy." + std::to_wstring(GetCurrentProcessId()) + L"." +
         std::to_wstring(GetTickCount64()) + L".tmp";
}

Fault set_delete_on_close(HANDLE file, bool on) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)
             ? Fault::none
             : last_fault();
}

// Every byte of the source from its start, through a buffer, in constant memory.
Fault transfer(HANDLE source, HANDLE copy) {
  std::vector<char> buffer(1 << 20);
  std::uint64_t offset = 0;
  for (;;) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(source, buffer.data(), static_cast<DWORD>(buffer.size()), &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) return Fault::none;
      return last_fault();
    }
    if (got == 0) return Fault::none;
    DWORD put = 0;
    if (!WriteFile(copy, buffer.data(), got, &put, nullptr)) return last_fault();
    if (put < got) return Fault::no_space;
    offset += got;
  }
}

}  // namespace

CopyResult replace_file_with_copy(Handle source, const std::wstring& target) {
  // A read-only destination stays as it is, whoever runs the program.
  if (const DWORD attributes = GetFileAttributesW(target.c_str());
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return {Fault::refused, CopyStage::start};
  }
  const std::wstring temporary = temporary_beside(target);
  const HANDLE copy = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (copy == INVALID_HANDLE_VALUE) return {last_fault(), CopyStage::start};
  // Until it is complete the system deletes it when the handle closes, also when the
  // process is ended by force.
  host::CopyResult result{set_delete_on_close(copy, true), CopyStage::start};
  if (result.fault == Fault::none)
    result = {transfer(handle_of(source), copy), CopyStage::transfer};
  FILETIME written{};
  if (result.fault == Fault::none && GetFileTime(handle_of(source), nullptr, nullptr, &written) &&
      !SetFileTime(copy, nullptr, nullptr, &written)) {
    result.fault = last_fault();
  }
  if (result.fault == Fault::none && !FlushFileBuffers(copy)) result.fault = last_fault();
  if (result.fault == Fault::none) result = {set_delete_on_close(copy, false), CopyStage::finish};
  CloseHandle(copy);
  if (result.fault != Fault::none) {
    DeleteFileW(temporary.c_str());  // when the delete on close could not be set
    return result;
  }
  if (!MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    result.fault = last_fault();
    DeleteFileW(temporary.c_str());
  }
  return result;
}

}  // namespace owl::host::windows
