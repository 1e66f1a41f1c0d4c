#include "services/host/windows/copy.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "services/host/windows/device_names.h"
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

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The rename by handle's information classes and flags (the values of the Windows headers,
// which give the newer ones only for newer target versions).
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kReplaceIfExists = 0x1;  // FILE_RENAME_FLAG_REPLACE_IF_EXISTS, and TRUE
constexpr DWORD kPosixSemantics = 0x2;   // FILE_RENAME_FLAG_POSIX_SEMANTICS

// A name beside the target that no DOS name reaches (a blank and two dots in it).
std::wstring temporary_beside(const std::wstring& target) {
  const std::size_t slash = target.find_last_of(L'\\');
  const std::wstring folder = target.substr(0, slash + 1);
  return folder + L"owl copy." + std::to_wstring(GetCurrentProcessId()) + L"." +
         std::to_wstring(GetTickCount64()) + L".tmp";
}

// The path in the system's own form, which a rename by handle takes as it is.
std::wstring system_form(const std::wstring& path) {
  const std::wstring_view whole = path;
  if (whole.starts_with(L"\\\\?\\")) return L"\\??\\" + path.substr(4);
  if (whole.starts_with(L"\\\\")) return L"\\??\\UNC\\" + path.substr(2);
  return L"\\??\\" + path;
}

Fault set_delete_on_close(HANDLE file, bool on) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)
             ? Fault::none
             : last_fault();
}

// Renames the open file over the target, replacing it: the Windows error code, 0 when done.
// flags: for the plain class only kReplaceIfExists, which is its ReplaceIfExists.
std::uint32_t rename_open_file(HANDLE file, const std::wstring& target,
                               FILE_INFO_BY_HANDLE_CLASS kind, DWORD flags) {
  const std::wstring name = system_form(target);
  const std::size_t name_bytes = name.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // The flags word and ReplaceIfExists share their place; the plain class reads its low byte.
  std::memcpy(buffer.data(), &flags, sizeof flags);
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, name.data(), name_bytes);
  return SetFileInformationByHandle(file, kind, info, static_cast<DWORD>(buffer.size()))
             ? 0
             : GetLastError();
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

void pause(int ms) {
  Sleep(static_cast<DWORD>(ms));
}

}  // namespace

Fault held_or(Fault fault, const std::wstring& path) {
  if (fault != Fault::refused) return fault;
  // A plain rename over a file open elsewhere is refused as access denied whatever its
  // sharing; an open for deleting tells a hold without delete sharing from other refusals.
  const HANDLE entry =
      CreateFileW(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (entry != INVALID_HANDLE_VALUE) {
    CloseHandle(entry);
    return fault;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION ? Fault::sharing : fault;
}

Fault with_retries(const std::function<Fault()>& attempt) {
  int tries = 0;
  return with_retries(attempt, pause, tries);
}

CopyResult replace_file_with_copy(Handle source, const std::wstring& target) {
  // A read-only destination stays as it is, whoever runs the program.
  if (const DWORD attributes = GetFileAttributesW(target.c_str());
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return {Fault::refused, CopyStage::start};
  }
  // Its longer name may pass the old limit where the target's does not.
  const std::wstring temporary = long_path_form(temporary_beside(target));
  const HANDLE copy = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (copy == INVALID_HANDLE_VALUE) return {last_fault(), CopyStage::start};
  // Until it is renamed the system deletes it when the handle closes, also when the process
  // is ended by force.
  host::CopyResult result{set_delete_on_close(copy, true), CopyStage::start};
  if (result.fault == Fault::none)
    result = {transfer(handle_of(source), copy), CopyStage::transfer};
  FILETIME written{};
  if (result.fault == Fault::none && GetFileTime(handle_of(source), nullptr, nullptr, &written) &&
      !SetFileTime(copy, nullptr, nullptr, &written)) {
    result.fault = last_fault();
  }
  if (result.fault == Fault::none && !FlushFileBuffers(copy)) result.fault = last_fault();
  // A file marked for deletion cannot be renamed: the mark is cleared just before the rename
  // (a kill between those two calls leaves the temporary file, a name no DOS name reaches).
  if (result.fault == Fault::none) result = {set_delete_on_close(copy, false), CopyStage::finish};
  bool renamed = false;
  if (result.fault == Fault::none) {
    int tries = 0;
    bool posix_refused = false;
    result.fault = held_or(
        rename_with_retries(
            {[&] {
               return rename_open_file(copy, target, kFileRenameInfoEx,
                                       kReplaceIfExists | kPosixSemantics);
             },
             [&] { return rename_open_file(copy, target, FileRenameInfo, kReplaceIfExists); }},
            pause, tries, posix_refused),
        target);
    renamed = result.fault == Fault::none;
  }
  // The renamed file's handle writes its data and its entry's name: Windows has no flush of a
  // folder, and the write-through of a move covers only a move made as a copy.
  if (renamed && !FlushFileBuffers(copy)) result.fault = last_fault();
  if (!renamed) set_delete_on_close(copy, true);  // it goes with the handle
  CloseHandle(copy);
  if (!renamed) DeleteFileW(temporary.c_str());  // when the delete on close could not be set
  return result;
}

}  // namespace owl::host::windows
