#include "services/host/windows/disk.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "services/host/windows/copy.h"
#include "services/host/windows/device_names.h"
#include "services/host/windows/faults.h"
#include "services/host/windows/wide_text.h"

namespace owl::host::windows {
namespace {

using host::Facts;
using host::Fault;
using host::Handle;

Fault last_fault() {
  return fault_of(GetLastError());
}

using windows::narrow;
using windows::wide;

HANDLE handle_of(Handle file) {
  return reinterpret_cast<HANDLE>(file);
}

// Closes the handle when it goes out of scope.
struct Closer {
  HANDLE handle;
  ~Closer() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// The path with links resolved, as the system spells it (with its "\\?\" prefix); empty
// when the system cannot tell it.
std::wstring spelled_final_path(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n + 1);
  }
}

// The final path in upper case for comparing: names on Windows compare without case.
std::wstring final_path(HANDLE handle) {
  std::wstring path = spelled_final_path(handle);
  CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
  return path;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A file time (100-nanosecond ticks since 1601) as nanoseconds since 1970, as on POSIX; the
// offset goes first, so that the product stays in range.
std::int64_t nanoseconds(std::int64_t ticks) {
  return (ticks - 116444736000000000) * 100;
}

std::int64_t nanoseconds(const FILETIME& time) {
  return nanoseconds(static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime));
}

Facts facts_from(const BY_HANDLE_FILE_INFORMATION& info) {
  Facts facts;
  facts.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? host::Kind::folder
                                                                       : host::Kind::file;
  facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  facts.device = info.dwVolumeSerialNumber;
  facts.identity = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  facts.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // The last write is what the kept bytes of a file are checked by; the entry's own change time
  // comes with the basic information (read_facts), where the file system keeps one.
  facts.modified = nanoseconds(info.ftLastWriteTime);
  facts.changed = facts.modified;
  return facts;
}

// The facts of an open entry, its change time included: a write time can be set back, the
// change time cannot, so an entry that was emptied or re-made since is told apart by it.
bool read_facts(HANDLE handle, Facts& facts) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return false;
  facts = facts_from(info);
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
      basic.ChangeTime.QuadPart != 0) {
    facts.changed = nanoseconds(basic.ChangeTime.QuadPart);
  }
  return true;
}

// Eight hexadecimal digits.
std::wstring hex(DWORD value) {
  std::wstring digits(8, L'0');
  for (std::size_t i = 8; i-- > 0; value >>= 4) {
    digits[i] = L"0123456789abcdef"[value & 15];
  }
  return digits;
}

// Whether a reparse point is a link of the beneath rule (a symbolic link or a junction).
bool is_link_tag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

// The layout of FSCTL_GET_REPARSE_POINT's answer for the two link kinds (the system's
// documented format; mingw-w64 keeps it in its driver headers only).
struct ReparseData {
  DWORD tag;
  WORD data_length;
  WORD reserved;
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
  // A symbolic link has a flags word here; a junction's names begin at once.
};

class WindowsDisk final : public host::Disk {
 public:
  explicit WindowsDisk(std::wstring root) : root_(std::move(root)) {
    while (!root_.empty() && (root_.back() == L'\\' || root_.back() == L'/')) root_.pop_back();
    const HANDLE folder = open_root();
    Closer close{folder};
    if (folder != INVALID_HANDLE_VALUE) root_final_ = final_path(folder);
  }
  ~WindowsDisk() override { unlock_start_folder(); }
  WindowsDisk(const WindowsDisk&) = delete;
  WindowsDisk& operator=(const WindowsDisk&) = delete;

  // A named mutex of the session, named after the folder's identity, so that every name of the
  // folder (a drive letter, a share, a link) meets the same one and nothing is created in it.
  // Not inheritable; owned by the thread that takes it (the main one); the system abandons it
  // when the process ends, and an abandoned one is as good as free. One that this run may not
  // open (made by a run as administrator) is another run's hold.
  Fault lock_start_folder() override {
    if (lock_ != nullptr) return Fault::none;
    const HANDLE folder = open_root();
    if (folder == INVALID_HANDLE_VALUE) return last_fault();
    Closer close{folder};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(folder, &info)) return last_fault();
    const std::wstring name = L"Local\\owl-folder-" + hex(info.dwVolumeSerialNumber) + L"-" +
                              hex(info.nFileIndexHigh) + hex(info.nFileIndexLow);
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) return lock_outcome(GetLastError(), MutexWait::failed);
    const DWORD waited = WaitForSingleObject(mutex, 0);
    const MutexWait wait = waited == WAIT_OBJECT_0    ? MutexWait::taken
                           : waited == WAIT_ABANDONED ? MutexWait::abandoned
                           : waited == WAIT_TIMEOUT   ? MutexWait::timeout
                                                      : MutexWait::failed;
    const Fault outcome = lock_outcome(0, wait);
    if (outcome == Fault::none) {
      lock_ = mutex;
    } else {
      CloseHandle(mutex);
    }
    return outcome;
  }

  void unlock_start_folder() override {
    if (lock_ == nullptr) return;
    ReleaseMutex(lock_);
    CloseHandle(lock_);
    lock_ = nullptr;
  }

  Fault list(const std::string& folder, std::vector<std::string>& names) override {
    names.clear();
    Facts facts;
    if (const Fault fault = this->facts(folder, facts); fault != Fault::none) return fault;
    if (facts.kind != host::Kind::folder) return Fault::not_folder;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((full(folder) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return last_fault();
    do {
      const std::wstring_view name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      names.push_back(narrow(name.data(), name.size()));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return Fault::none;
  }

  Fault entry_facts(const std::string& path, Facts& facts) override {
    if (const Fault fault = parent_beneath(path); fault != Fault::none) return fault;
    // A link is known by its folder entry, without opening it.
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(full(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return last_fault();
    FindClose(search);
    // The search also matches short names: an entry found by one is not the name's.
    const std::wstring_view found_name = found.cFileName;
    if (!reached_by_its_own_name(narrow(found_name.data(), found_name.size()), path)) {
      return Fault::missing;
    }
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        is_link_tag(found.dwReserved0)) {
      facts = Facts{};
      facts.kind = host::Kind::link;
      return Fault::none;
    }
    const HANDLE entry =
        CreateFileW(full(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (entry == INVALID_HANDLE_VALUE) return last_fault();
    Closer close{entry};
    if (!read_facts(entry, facts)) return last_fault();
    return Fault::none;
  }

  Fault facts(const std::string& path, Facts& facts) override {
    const HANDLE entry = open_beneath(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
    if (entry == INVALID_HANDLE_VALUE) return fault_;
    Closer close{entry};
    if (!read_facts(entry, facts)) return last_fault();
    if (facts.kind == host::Kind::file && GetFileType(entry) != FILE_TYPE_DISK) {
      facts.kind = host::Kind::other;
    }
    return Fault::none;
  }

  // The system follows the links, as for every open here; the final path of what it opened,
  // beneath the root by the same check, less the root's own.
  Fault resolve_beneath(const std::string& path, std::string& resolved) override {
    std::wstring spelled;
    const HANDLE entry =
        open_beneath(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS, spelled);
    if (entry == INVALID_HANDLE_VALUE) return fault_;
    CloseHandle(entry);
    // The spelling that the open's check passed, so that what is given is what was checked.
    std::wstring rest = spelled.substr(root_final_.size());
    if (!rest.empty() && rest.front() == L'\\') rest.erase(0, 1);
    for (wchar_t& c : rest) {
      if (c == L'\\') c = L'/';
    }
    resolved = narrow(rest.data(), rest.size());
    return Fault::none;
  }

  Fault create(const std::string& path) override {
    if (const Fault fault = parent_beneath(path); fault != Fault::none) return fault;
    const HANDLE file = CreateFileW(full(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_fault();
    CloseHandle(file);
    return Fault::none;
  }

  Fault open(const std::string& path, host::Access access, Handle& file) override {
    file = host::no_handle;
    DWORD rights = GENERIC_READ | GENERIC_WRITE;
    if (access == host::Access::write_only) rights = GENERIC_WRITE;
    if (access == host::Access::read_only) rights = GENERIC_READ;
    const HANDLE opened = open_beneath(path, rights, FILE_ATTRIBUTE_NORMAL);
    if (opened == INVALID_HANDLE_VALUE) return fault_;
    // Only a regular file: a device reached by a name is never taken. The read-only attribute
    // is checked here too: a privileged process may otherwise write through it.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(opened) != FILE_TYPE_DISK || !GetFileInformationByHandle(opened, &info) ||
        (access != host::Access::read_only &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)) {
      CloseHandle(opened);
      return Fault::refused;
    }
    file = reinterpret_cast<Handle>(opened);
    if (access == host::Access::read_only) reading_only_.push_back(opened);
    return Fault::none;
  }

  Fault facts_of(Handle file, Facts& facts) override {
    if (!read_facts(handle_of(file), facts)) return last_fault();
    return Fault::none;
  }

  Fault read_at(Handle file, std::uint64_t offset, void* buffer, std::size_t count,
                std::size_t& done) override {
    done = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (done < count) {
      OVERLAPPED at = positioned(offset + done);
      DWORD got = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
      if (!ReadFile(handle_of(file), bytes + done, chunk, &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return Fault::none;
        return last_fault();
      }
      if (got == 0) return Fault::none;
      done += got;
    }
    return Fault::none;
  }

  Fault write_at(Handle file, std::uint64_t offset, const void* buffer, std::size_t count,
                 std::size_t& done) override {
    done = 0;
    const auto* bytes = static_cast<const char*>(buffer);
    while (done < count) {
      OVERLAPPED at = positioned(offset + done);
      DWORD put = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
      if (!WriteFile(handle_of(file), bytes + done, chunk, &put, &at)) return last_fault();
      if (put == 0) return Fault::none;  // a short write
      done += put;
    }
    return Fault::none;
  }

  // Nothing was written through a handle opened for reading, and its writer synced what it
  // wrote (owlcmd.exe flushes a copy before it moves it in place): a flush, which needs write
  // access, is not asked for, so that a read-only file can be synced.
  Fault sync(Handle file) override {
    if (opened_for_reading(handle_of(file))) return Fault::none;
    return FlushFileBuffers(handle_of(file)) ? Fault::none : last_fault();
  }

  // Windows has no flush of a folder; the copy's writer, owlcmd.exe, flushes the copy through
  // its own handle after the rename, which writes the entry's new name with it.
  Fault sync_entry(const std::string&) override { return Fault::none; }

  Fault close(Handle file) override {
    std::erase(reading_only_, handle_of(file));
    return CloseHandle(handle_of(file)) ? Fault::none : last_fault();
  }

  Fault remove(const std::string& path) override {
    Facts facts;
    if (const Fault fault = entry_facts(path, facts); fault != Fault::none) return fault;
    if (facts.kind == host::Kind::folder) return Fault::refused;
    if (facts.read_only) return Fault::refused;  // Windows never erases one: nothing to wait for
    const std::wstring entry = full(path);
    // A junction, or a symbolic link to a folder, is removed as a folder entry: the link only.
    DWORD attributes = GetFileAttributesW(entry.c_str());
    const bool folder_link =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Retried while another program holds the file for a moment (a scanner, a sync client).
    return held_or(with_retries([&] {
                     const BOOL removed =
                         folder_link ? RemoveDirectoryW(entry.c_str()) : DeleteFileW(entry.c_str());
                     return removed ? Fault::none : last_fault();
                   }),
                   entry);
  }

  host::CopyResult replace_with_copy(Handle source, const std::string& destination,
                                     host::CopyWay) override {
    if (const Fault fault = parent_beneath(destination); fault != Fault::none) {
      return {fault, host::CopyStage::start};
    }
    // A name that reaches another file (by its short name) is no destination: the rename
    // would replace that file. No entry there: the rename makes it.
    if (!own_entry(destination).value_or(true)) return {Fault::refused, host::CopyStage::start};
    return replace_file_with_copy(source, full(destination));
  }

  Fault start_folder_path(std::string& path) override {
    const HANDLE folder = open_root();
    if (folder == INVALID_HANDLE_VALUE) return last_fault();
    Closer close{folder};
    const std::wstring spelled = spelled_final_path(folder);
    if (spelled.empty()) return last_fault();
    const std::wstring shown = without_long_path_prefix(spelled);
    path = narrow(shown.data(), shown.size());
    return Fault::none;
  }

 private:
  // The path for the file calls: beneath the root, in the long form where it is long.
  std::wstring full(const std::string& path) const {
    if (path.empty() || path == ".") return long_path_form(root_);
    std::wstring out = root_ + L"\\" + wide(path);
    for (wchar_t& c : out) {
      if (c == L'/') c = L'\\';
    }
    return long_path_form(out);
  }

  // The start folder itself, for its facts and its final path.
  HANDLE open_root() const {
    return CreateFileW(full("").c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  }

  static OVERLAPPED positioned(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
  }

  // Whether what the path opened is the entry it names, or a link of that name leading to it:
  // NTFS also opens a file by its short name, which is not the name of any entry here.
  // spelled: the handle's final path as the system spells it.
  bool reached_by_name(const std::wstring& spelled, const std::string& path) {
    return reached_by_its_own_name(narrow(spelled.data(), spelled.size()), path) ||
           own_entry(path).value_or(false);
  }

  // Whether the entry at the path itself (a link not followed) is the one the path names;
  // nothing when no entry can be opened there.
  std::optional<bool> own_entry(const std::string& path) {
    const HANDLE entry =
        CreateFileW(full(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (entry == INVALID_HANDLE_VALUE) return std::nullopt;
    Closer close{entry};
    const std::wstring spelled = spelled_final_path(entry);
    return reached_by_its_own_name(narrow(spelled.data(), spelled.size()), path);
  }

  // Whether a final path in upper case is the root or beneath it.
  bool within_root(const std::wstring& path) const {
    if (root_final_.empty() || path.size() < root_final_.size()) return false;
    if (path.compare(0, root_final_.size(), root_final_) != 0) return false;
    return path.size() == root_final_.size() || path[root_final_.size()] == L'\\' ||
           root_final_.back() == L'\\';
  }

  // Opens what the path leads to, links followed; INVALID_HANDLE_VALUE with fault_ set when
  // it cannot be opened or lies outside the root. spelled: the opened entry's final path as
  // the system spells it, taken once for the checks.
  HANDLE open_beneath(const std::string& path, DWORD rights, DWORD flags, std::wstring& spelled) {
    const HANDLE opened =
        CreateFileW(full(path).c_str(), rights, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
      fault_ = last_fault();
      return opened;
    }
    spelled = spelled_final_path(opened);
    std::wstring upper = spelled;
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    if (!within_root(upper)) {
      CloseHandle(opened);
      fault_ = Fault::escapes;
      return INVALID_HANDLE_VALUE;
    }
    if (!reached_by_name(spelled, path)) {
      CloseHandle(opened);
      fault_ = Fault::missing;
      return INVALID_HANDLE_VALUE;
    }
    return opened;
  }

  HANDLE open_beneath(const std::string& path, DWORD rights, DWORD flags) {
    std::wstring spelled;
    return open_beneath(path, rights, flags, spelled);
  }

  // The folder that holds the entry, links followed, must lie beneath the root.
  Fault parent_beneath(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const HANDLE folder = open_beneath(parent, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
    if (folder == INVALID_HANDLE_VALUE) return fault_;
    Closer close{folder};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(folder, &info)) return last_fault();
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Fault::none
                                                                   : Fault::not_folder;
  }

  bool opened_for_reading(HANDLE handle) const {
    return std::find(reading_only_.begin(), reading_only_.end(), handle) != reading_only_.end();
  }

  std::wstring root_;
  std::wstring root_final_;
  Fault fault_ = Fault::none;
  HANDLE lock_ = nullptr;             // the folder's mutex while this process holds it
  std::vector<HANDLE> reading_only_;  // the open handles that were opened for reading only
};

}  // namespace

std::wstring without_long_path_prefix(const std::wstring& path) {
  constexpr std::wstring_view unc = L"\\\\?\\UNC\\";
  constexpr std::wstring_view local = L"\\\\?\\";
  const std::wstring_view whole = path;
  if (whole.substr(0, unc.size()) == unc) return L"\\\\" + path.substr(unc.size());
  if (whole.substr(0, local.size()) == local) return path.substr(local.size());
  return path;
}

std::unique_ptr<host::Disk> make_disk(const std::wstring& root) {
  return std::make_unique<WindowsDisk>(root);
}

}  // namespace owl::host::windows

namespace owl::host {

// Only WriteFile and CloseHandle: safe on the control handler's thread.
void write_out_from_signal(Handle file, std::uint64_t offset, const void* bytes,
                           std::size_t count) noexcept {
  const auto handle = reinterpret_cast<HANDLE>(file);
  std::size_t at = 0;
  while (at < count) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset + at);
    position.OffsetHigh = static_cast<DWORD>((offset + at) >> 32);
    DWORD put = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - at, 1u << 30));
    if (!WriteFile(handle, static_cast<const char*>(bytes) + at, chunk, &put, &position) ||
        put == 0) {
      break;
    }
    at += put;
  }
  CloseHandle(handle);
}

}  // namespace owl::host
