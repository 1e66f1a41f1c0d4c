// The Windows disk on real files in a fresh folder under wine: the calls of the host seam,
// read-only as the attribute, a file held elsewhere as a sharing fault (also a rename over it
// and its erase, once the retries are over), links only beneath the start folder, short names
// reaching nothing, long paths, the lock, and the replacing copy.
#include "services/host/windows/disk.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace owl::host::windows {
namespace {

namespace fs = std::filesystem;
using host::Access;
using host::Facts;
using host::Fault;
using host::Handle;
using host::Kind;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_all(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every file beneath the folder with its bytes, for checking that nothing changed.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).generic_string();
    files[name] = entry.is_regular_file() ? read_all(entry.path()) : std::string("<folder>");
  }
  return files;
}

class WindowsDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // The start folder lies inside an outer one, so that a link can lead out of it.
    outer_ = fs::temp_directory_path() / ("owl-disk-" + std::to_string(GetCurrentProcessId()) +
                                          "-" + std::to_string(GetTickCount64()));
    root_ = outer_ / "start";
    fs::create_directories(root_ / "GAME");
    write_all(outer_ / "OUTSIDE.TXT", "outside");
    write_all(root_ / "GAME" / "VYR.EXE", "program bytes");
    disk_ = make_disk(root_.wstring());
  }
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(outer_, ignored)) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(outer_, ignored);
  }

  // Whether a symbolic link was made: an entry of its folder (wine 8 answers the call with
  // success and makes none).
  static bool link(const fs::path& at, const fs::path& to, bool folder) {
    const DWORD flags =
        (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (!CreateSymbolicLinkW(at.c_str(), to.c_str(), flags)) return false;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((at.parent_path() / L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool listed = false;
    do {
      listed = listed || at.filename() == found.cFileName;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return listed;
  }

  fs::path outer_;
  fs::path root_;
  std::unique_ptr<host::Disk> disk_;
};

TEST_F(WindowsDisk, FilesAreCreatedWrittenReadAndTheirFactsKnown) {
  EXPECT_EQ(disk_->create("GAME/NEW.DAT"), Fault::none);
  EXPECT_EQ(disk_->create("GAME/NEW.DAT"), Fault::exists);
  Handle file = host::no_handle;
  ASSERT_EQ(disk_->open("GAME/NEW.DAT", Access::read_write, file), Fault::none);
  std::size_t done = 0;
  // Byte 26 and CR LF are bytes like any other.
  const std::string bytes("ab\r\n\x1a\0z", 7);
  EXPECT_EQ(disk_->write_at(file, 3, bytes.data(), bytes.size(), done), Fault::none);
  EXPECT_EQ(done, bytes.size());
  EXPECT_EQ(disk_->sync(file), Fault::none);
  EXPECT_EQ(disk_->sync_entry("GAME/NEW.DAT"), Fault::none);
  char back[16] = {};
  EXPECT_EQ(disk_->read_at(file, 0, back, sizeof back, done), Fault::none);
  EXPECT_EQ(std::string(back, done), std::string(3, '\0') + bytes);
  Facts open_facts, named_facts, other;
  EXPECT_EQ(disk_->facts_of(file, open_facts), Fault::none);
  EXPECT_EQ(disk_->close(file), Fault::none);
  EXPECT_EQ(open_facts.kind, Kind::file);
  EXPECT_EQ(open_facts.size, 10u);
  EXPECT_FALSE(open_facts.read_only);
  ASSERT_EQ(disk_->facts("GAME/NEW.DAT", named_facts), Fault::none);
  ASSERT_EQ(disk_->facts("GAME/VYR.EXE", other), Fault::none);
  EXPECT_TRUE(host::same_file(open_facts, named_facts));
  EXPECT_FALSE(host::same_file(open_facts, other));
  EXPECT_EQ(read_all(root_ / "GAME" / "NEW.DAT"), std::string(3, '\0') + bytes);

  std::vector<std::string> names;
  EXPECT_EQ(disk_->list("GAME", names), Fault::none);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"NEW.DAT", "VYR.EXE"}));
}

// The last write is in the facts: equal facts of one file mean unchanged bytes, also after a
// rewrite that keeps the size.
TEST_F(WindowsDisk, ARewriteOfTheSameSizeGivesOtherFacts) {
  write_all(root_ / "SAME.DAT", "before");
  fs::last_write_time(root_ / "SAME.DAT",
                      fs::last_write_time(root_ / "SAME.DAT") - std::chrono::hours(1));
  Facts before, after;
  ASSERT_EQ(disk_->facts("SAME.DAT", before), Fault::none);
  write_all(root_ / "SAME.DAT", "after!");
  ASSERT_EQ(disk_->facts("SAME.DAT", after), Fault::none);
  EXPECT_EQ(after.size, before.size);
  EXPECT_TRUE(host::same_file(after, before));
  EXPECT_NE(after.modified, before.modified);
}

// The entry's change time is in the facts too: an attribute set and cleared again leaves the
// size and the last write as they were, and only the change time tells.
TEST_F(WindowsDisk, TheChangeTimeTellsAChangeThatKeepsSizeAndWriteTime) {
  const fs::path path = root_ / "EMPTY.SVE";
  write_all(path, "");
  auto change_time = [&] {
    const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    FILE_BASIC_INFO basic{};
    EXPECT_TRUE(GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic));
    CloseHandle(file);
    return basic.ChangeTime.QuadPart;
  };
  Facts made, now;
  ASSERT_EQ(disk_->facts("EMPTY.SVE", made), Fault::none);
  // Changed until the system's clock shows it: a tick at most.
  for (const auto first = change_time(); change_time() == first;) {
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
  }
  ASSERT_EQ(disk_->facts("EMPTY.SVE", now), Fault::none);
  EXPECT_TRUE(host::same_file(now, made));
  EXPECT_EQ(now.size, 0u);
  EXPECT_EQ(now.modified, made.modified);
  EXPECT_NE(now.changed, made.changed);
}

// The start folder's lock: one holder at a time, whatever name the folder is reached by,
// taken again once let go, and nothing created in the folder for it. A mutex belongs to a
// thread, so the other holder is another thread.
TEST_F(WindowsDisk, TheStartFolderIsLockedByOneHolderAtATime) {
  const auto before = snapshot(root_);
  std::wstring other_name = root_.wstring() + L"\\GAME\\..";
  const auto other = make_disk(other_name);
  auto in_other_thread = [&](auto step) {
    Fault fault = Fault::none;
    std::thread([&] { fault = step(); }).join();
    return fault;
  };
  ASSERT_EQ(disk_->lock_start_folder(), Fault::none);
  EXPECT_EQ(disk_->lock_start_folder(), Fault::none) << "held already";
  EXPECT_EQ(in_other_thread([&] { return other->lock_start_folder(); }), Fault::sharing);
  EXPECT_TRUE(snapshot(root_) == before);
  disk_->unlock_start_folder();
  EXPECT_EQ(in_other_thread([&] {
              const Fault taken = other->lock_start_folder();
              other->unlock_start_folder();
              return taken;
            }),
            Fault::none);
  EXPECT_EQ(disk_->lock_start_folder(), Fault::none) << "taken again";
  disk_->unlock_start_folder();
}

TEST_F(WindowsDisk, WhatCannotBeOpenedSaysWhy) {
  write_all(root_ / "PLAIN", "x");
  struct Case {
    const char* path;
    Fault fault;
  };
  const std::vector<Case> cases = {
      {"MISSING.DAT", Fault::missing},
      {"NOFOLDER/X.DAT", Fault::missing},
      {"PLAIN/X.DAT", Fault::missing},  // Windows reports a file on the way as a missing path
      {"GAME", Fault::refused},         // a folder is no file
  };
  for (const Case& k : cases) {
    Handle file = host::no_handle;
    EXPECT_EQ(disk_->open(k.path, Access::read_only, file), k.fault) << k.path;
    EXPECT_EQ(file, host::no_handle) << k.path;
  }
  EXPECT_EQ(disk_->create("NOFOLDER/X.DAT"), Fault::missing);
  Facts facts;
  ASSERT_EQ(disk_->facts("GAME", facts), Fault::none);
  EXPECT_EQ(facts.kind, Kind::folder);
}

TEST_F(WindowsDisk, TheReadOnlyAttributeIsReadOnly) {
  const fs::path file = root_ / "GAME" / "VYR.EXE";
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  const auto before = snapshot(root_);
  Facts facts;
  ASSERT_EQ(disk_->facts("GAME/VYR.EXE", facts), Fault::none);
  EXPECT_TRUE(facts.read_only);
  Handle handle = host::no_handle;
  EXPECT_EQ(disk_->open("GAME/VYR.EXE", Access::read_write, handle), Fault::refused);
  EXPECT_EQ(disk_->remove("GAME/VYR.EXE"), Fault::refused);
  ASSERT_EQ(disk_->open("GAME/VYR.EXE", Access::read_only, handle), Fault::none);
  EXPECT_EQ(disk_->sync(handle), Fault::none);  // nothing written through it: nothing to flush
  EXPECT_EQ(disk_->close(handle), Fault::none);
  EXPECT_EQ(snapshot(root_), before);
}

TEST_F(WindowsDisk, AFileHeldWithoutSharingIsASharingFault) {
  const fs::path file = root_ / "GAME" / "VYR.EXE";
  const HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Handle handle = host::no_handle;
  EXPECT_EQ(disk_->open("GAME/VYR.EXE", Access::read_write, handle), Fault::sharing);
  EXPECT_EQ(disk_->open("GAME/VYR.EXE", Access::read_only, handle), Fault::sharing);
  CloseHandle(held);
  ASSERT_EQ(disk_->open("GAME/VYR.EXE", Access::read_only, handle), Fault::none);
  disk_->close(handle);
}

// A rename over a file that another program keeps to itself, and its erase, are refused once
// the retries (about two seconds) are over: a sharing fault, every file as it was, no
// temporary file left. Wine refuses the plain rename over it as access denied, as Windows
// does for any file open elsewhere; the open for deleting tells the hold apart.
TEST_F(WindowsDisk, AHeldDestinationIsNotReplacedNorErasedAndIsASharingFault) {
  write_all(root_ / "GAME" / "VYR.BAK", "old backup");
  const fs::path kept = root_ / "GAME" / "VYR.BAK";
  const auto before = snapshot(root_);
  const HANDLE held = CreateFileW(kept.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Handle source = host::no_handle;
  ASSERT_EQ(disk_->open("GAME/VYR.EXE", Access::read_only, source), Fault::none);
  const host::CopyResult copied =
      disk_->replace_with_copy(source, "GAME/VYR.BAK", host::CopyWay::best);
  EXPECT_EQ(copied.fault, Fault::sharing);
  EXPECT_EQ(copied.stage, host::CopyStage::finish);
  EXPECT_EQ(disk_->remove("GAME/VYR.BAK"), Fault::sharing);
  disk_->close(source);
  CloseHandle(held);
  EXPECT_EQ(snapshot(root_), before);
}

// Under wine the rename with POSIX semantics is refused as unknown ("invalid parameter"), so
// the replacing copies of these tests take the plain rename with replace; the POSIX one,
// which replaces a file held with delete sharing (a scanner's hold), needs real Windows.
TEST_F(WindowsDisk, UnderWineThePosixRenameIsRefusedAndThePlainOneRuns) {
  const fs::path from = root_ / "FROM.TMP";
  write_all(from, "x");
  const HANDLE file = CreateFileW(from.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::wstring name = L"\\??\\" + (root_ / "TO.TMP").wstring();
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  const DWORD flags = 0x1 | 0x2;  // replace if it exists, POSIX semantics
  std::memcpy(buffer.data(), &flags, sizeof flags);
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.data(), info->FileNameLength);
  const BOOL renamed = SetFileInformationByHandle(file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(22),
                                                  info, static_cast<DWORD>(buffer.size()));
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (renamed)
    GTEST_SKIP() << "this host renames with POSIX semantics: the plain rename is not run";
  EXPECT_TRUE(error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED) << error;
  EXPECT_TRUE(fs::exists(from));
  // The copy takes the plain rename then, and replaces the destination.
  write_all(root_ / "GAME" / "VYR.BAK", "old backup");
  Handle source = host::no_handle;
  ASSERT_EQ(disk_->open("GAME/VYR.EXE", Access::read_only, source), Fault::none);
  EXPECT_EQ(disk_->replace_with_copy(source, "GAME/VYR.BAK", host::CopyWay::best).fault,
            Fault::none);
  disk_->close(source);
  EXPECT_EQ(read_all(root_ / "GAME" / "VYR.BAK"), "program bytes");
}

// A short name (KARE~QG3.SVE for "Kareer04 - Copy.sve": the system finds and opens a file by
// it) reaches no file here: it is missing for every call, and no copy replaces the file.
TEST_F(WindowsDisk, AShortNameReachesNoFile) {
  const fs::path long_named = root_ / "GAME" / "Kareer04 - Copy.sve";
  write_all(long_named, "a player's career");
  wchar_t short_path[MAX_PATH] = {};
  const DWORD n = GetShortPathNameW(long_named.c_str(), short_path, MAX_PATH);
  const std::wstring short_name = fs::path(std::wstring(short_path, n)).filename().wstring();
  if (n == 0 || short_name == long_named.filename().wstring()) {
    GTEST_SKIP() << "not run here: this file system keeps no short names";
  }
  const std::string path = "GAME/" + fs::path(short_name).string();
  const auto before = snapshot(root_);
  Facts facts;
  EXPECT_EQ(disk_->entry_facts(path, facts), Fault::missing) << path;
  EXPECT_EQ(disk_->facts(path, facts), Fault::missing) << path;
  std::string resolved;
  EXPECT_EQ(disk_->resolve_beneath(path, resolved), Fault::missing) << path;
  Handle handle = host::no_handle;
  EXPECT_EQ(disk_->open(path, Access::read_write, handle), Fault::missing) << path;
  EXPECT_EQ(disk_->remove(path), Fault::missing) << path;
  ASSERT_EQ(disk_->open("GAME/VYR.EXE", Access::read_only, handle), Fault::none);
  EXPECT_NE(disk_->replace_with_copy(handle, path, host::CopyWay::best).fault, Fault::none);
  disk_->close(handle);
  EXPECT_EQ(snapshot(root_), before);
  // The long name still reaches it.
  EXPECT_EQ(disk_->entry_facts("GAME/KAREER04 - COPY.SVE", facts), Fault::none);
}

// A start folder longer than 240 characters: every call and the replacing copy (whose
// temporary name is longer than the destination's) work, through the long form of the paths.
// Wine has no limit of 260 characters to show the old failure; real Windows has it.
TEST_F(WindowsDisk, AFolderNearTheOldLengthLimitHoldsTheCopy) {
  std::wstring deep = L"\\\\?\\" + root_.wstring();
  while (deep.size() < 4 + 235) {
    deep += L"\\" + std::wstring(40, L'd');
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  }
  const std::wstring folder = deep.substr(4);
  const auto disk = make_disk(folder);
  ASSERT_EQ(disk->create("VYR.EXE"), Fault::none);
  Handle file = host::no_handle;
  ASSERT_EQ(disk->open("VYR.EXE", Access::read_write, file), Fault::none);
  std::size_t done = 0;
  EXPECT_EQ(disk->write_at(file, 0, "bytes", 5, done), Fault::none);
  EXPECT_EQ(disk->replace_with_copy(file, "COPY.EXE", host::CopyWay::best).fault, Fault::none);
  EXPECT_EQ(disk->close(file), Fault::none);
  std::vector<std::string> names;
  ASSERT_EQ(disk->list("", names), Fault::none);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"COPY.EXE", "VYR.EXE"}));
  Facts facts;
  ASSERT_EQ(disk->facts("COPY.EXE", facts), Fault::none);
  EXPECT_EQ(facts.size, 5u);
  EXPECT_EQ(disk->remove("COPY.EXE"), Fault::none);
  EXPECT_EQ(disk->remove("VYR.EXE"), Fault::none);
  std::string shown;
  ASSERT_EQ(disk->start_folder_path(shown), Fault::none);
  EXPECT_EQ(shown.substr(0, 4), root_.string().substr(0, 4)) << "the display form has no prefix";
}

// A mutex that this run may not open (made by a run as administrator, refused to an
// ordinary one) is another run's hold, not a folder without locks. Made here with an empty
// access list under the name the disk gives the folder's lock.
TEST_F(WindowsDisk, ALockThatMayNotBeOpenedIsAnotherRunsHold) {
  const HANDLE folder = CreateFileW(root_.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION info{};
  ASSERT_TRUE(GetFileInformationByHandle(folder, &info));
  CloseHandle(folder);
  wchar_t name[64];
  swprintf(name, 64, L"Local\\owl-folder-%08lx-%08lx%08lx", info.dwVolumeSerialNumber,
           info.nFileIndexHigh, info.nFileIndexLow);
  SECURITY_DESCRIPTOR empty{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&empty, SECURITY_DESCRIPTOR_REVISION));
  ACL acl{};
  ASSERT_TRUE(InitializeAcl(&acl, sizeof acl, ACL_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&empty, TRUE, &acl, FALSE));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &empty, FALSE};
  const HANDLE other = CreateMutexW(&attributes, FALSE, name);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  const HANDLE again = CreateMutexW(nullptr, FALSE, name);
  if (again != nullptr) {
    CloseHandle(again);
    CloseHandle(other);
    GTEST_SKIP() << "not run here: this host lets every user open a mutex";
  }
  EXPECT_EQ(disk_->lock_start_folder(), Fault::sharing);
  CloseHandle(other);
  EXPECT_EQ(disk_->lock_start_folder(), Fault::none) << "once it is gone";
  disk_->unlock_start_folder();
}

TEST_F(WindowsDisk, RemoveTakesAFileAndNeverAFolder) {
  EXPECT_EQ(disk_->remove("GAME"), Fault::refused);
  EXPECT_EQ(disk_->remove("GAME/NONE.DAT"), Fault::missing);
  EXPECT_EQ(disk_->remove("GAME/VYR.EXE"), Fault::none);
  EXPECT_FALSE(fs::exists(root_ / "GAME" / "VYR.EXE"));
  EXPECT_TRUE(fs::is_directory(root_ / "GAME"));
}

TEST_F(WindowsDisk, TheReplacingCopyIsCompleteKeepsTheTimeAndLeavesNoTemporaryFile) {
  const fs::path source = root_ / "GAME" / "VYR.EXE";
  std::string big(3 << 20, '\0');  // more than one buffer
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  write_all(source, big);
  write_all(root_ / "GAME" / "VYR.BAK", "old backup");
  ASSERT_TRUE(SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_READONLY));
  Handle handle = host::no_handle;
  ASSERT_EQ(disk_->open("GAME/VYR.EXE", Access::read_only, handle), Fault::none);
  for (const char* destination : {"GAME/VYR.BAK", "GAME/NEW.BAK"}) {
    const host::CopyResult result =
        disk_->replace_with_copy(handle, destination, host::CopyWay::best);
    EXPECT_EQ(result.fault, Fault::none) << destination;
    EXPECT_EQ(read_all(root_ / destination), big) << destination;
    Facts facts;
    ASSERT_EQ(disk_->facts(destination, facts), Fault::none);
    EXPECT_FALSE(facts.read_only) << "the owner may write the copy";
    EXPECT_EQ(fs::last_write_time(root_ / destination), fs::last_write_time(source));
  }
  disk_->close(handle);
  std::vector<std::string> names;
  ASSERT_EQ(disk_->list("GAME", names), Fault::none);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"NEW.BAK", "VYR.BAK", "VYR.EXE"}));
}

TEST_F(WindowsDisk, AReplacingCopyThatFailsLeavesEveryFileAsItWas) {
  write_all(root_ / "GAME" / "VYR.BAK", "old backup");
  const fs::path kept = root_ / "GAME" / "VYR.BAK";
  ASSERT_TRUE(SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_READONLY));
  const auto before = snapshot(root_);
  Handle handle = host::no_handle;
  ASSERT_EQ(disk_->open("GAME/VYR.EXE", Access::read_only, handle), Fault::none);
  const host::CopyResult over_read_only =
      disk_->replace_with_copy(handle, "GAME/VYR.BAK", host::CopyWay::best);
  EXPECT_EQ(over_read_only.fault, Fault::refused);
  EXPECT_EQ(over_read_only.stage, host::CopyStage::start);
  const host::CopyResult no_folder =
      disk_->replace_with_copy(handle, "NONE/VYR.BAK", host::CopyWay::best);
  EXPECT_EQ(no_folder.fault, Fault::missing);
  disk_->close(handle);
  EXPECT_EQ(snapshot(root_), before);
}

TEST_F(WindowsDisk, LinksAreFollowedOnlyBeneathTheStartFolder) {
  if (!link(root_ / "INSIDE.LNK", root_ / "GAME" / "VYR.EXE", false)) {
    GTEST_SKIP() << "this host makes no symbolic links (wine 8 answers CreateSymbolicLinkW "
                    "with success and makes none)";
  }
  Facts facts;
  ASSERT_EQ(disk_->entry_facts("INSIDE.LNK", facts), Fault::none);
  EXPECT_EQ(facts.kind, Kind::link);
  ASSERT_EQ(disk_->facts("INSIDE.LNK", facts), Fault::none);
  EXPECT_EQ(facts.kind, Kind::file);
  Handle handle = host::no_handle;
  ASSERT_EQ(disk_->open("INSIDE.LNK", Access::read_only, handle), Fault::none);
  disk_->close(handle);

  ASSERT_TRUE(link(root_ / "OUT.LNK", outer_ / "OUTSIDE.TXT", false));
  ASSERT_TRUE(link(root_ / "UP", outer_, true));
  EXPECT_EQ(disk_->open("OUT.LNK", Access::read_write, handle), Fault::escapes);
  EXPECT_EQ(disk_->facts("OUT.LNK", facts), Fault::escapes);
  EXPECT_EQ(disk_->open("UP/OUTSIDE.TXT", Access::read_only, handle), Fault::escapes);
  EXPECT_EQ(disk_->create("UP/MADE.TXT"), Fault::escapes);
  EXPECT_EQ(disk_->entry_facts("UP/OUTSIDE.TXT", facts), Fault::escapes);
  EXPECT_FALSE(fs::exists(outer_ / "MADE.TXT"));
  EXPECT_EQ(read_all(outer_ / "OUTSIDE.TXT"), "outside");
  // The link itself is an entry of the start folder: it can be removed, what it names stays.
  EXPECT_EQ(disk_->remove("OUT.LNK"), Fault::none);
  EXPECT_EQ(read_all(outer_ / "OUTSIDE.TXT"), "outside");
}

// A path resolves to what it leads to, as the system spells it from the start folder; what
// leads nowhere is missing, what lies outside escapes.
TEST_F(WindowsDisk, APathResolvesToTheEntryItLeadsTo) {
  struct Resolved {
    const char* path;
    Fault fault;
    const char* resolved;
  };
  const Resolved cases[] = {
      {"", Fault::none, ""},
      {"GAME", Fault::none, "GAME"},
      {"GAME/VYR.EXE", Fault::none, "GAME/VYR.EXE"},
      {"game/vyr.exe", Fault::none, "GAME/VYR.EXE"},
      {"GAME/../GAME/VYR.EXE", Fault::none, "GAME/VYR.EXE"},
      {"GAME/NONE.EXE", Fault::missing, ""},
      {"NONE/VYR.EXE", Fault::missing, ""},
      {"../OUTSIDE.TXT", Fault::escapes, ""},
  };
  for (const Resolved& c : cases) {
    std::string resolved = "unchanged";
    EXPECT_EQ(disk_->resolve_beneath(c.path, resolved), c.fault) << c.path;
    EXPECT_EQ(resolved, c.fault == Fault::none ? c.resolved : "unchanged") << c.path;
  }
}

TEST_F(WindowsDisk, ALinkResolvesToWhatItLeadsToWhileThatStaysBeneath) {
  if (!link(root_ / "INSIDE.LNK", root_ / "GAME" / "VYR.EXE", false)) {
    GTEST_SKIP() << "this host makes no symbolic links (wine 8 answers CreateSymbolicLinkW "
                    "with success and makes none)";
  }
  ASSERT_TRUE(link(root_ / "CHAIN.LNK", root_ / "INSIDE.LNK", false));
  ASSERT_TRUE(link(root_ / "ALIAS", root_ / "GAME", true));
  ASSERT_TRUE(link(root_ / "OUT.LNK", outer_ / "OUTSIDE.TXT", false));
  const std::pair<const char*, const char*> inside[] = {
      {"INSIDE.LNK", "GAME/VYR.EXE"},
      {"CHAIN.LNK", "GAME/VYR.EXE"},
      {"ALIAS/VYR.EXE", "GAME/VYR.EXE"},
  };
  for (const auto& [path, expected] : inside) {
    std::string resolved;
    EXPECT_EQ(disk_->resolve_beneath(path, resolved), Fault::none) << path;
    EXPECT_EQ(resolved, expected) << path;
  }
  std::string resolved;
  EXPECT_EQ(disk_->resolve_beneath("OUT.LNK", resolved), Fault::escapes);
}

// The start folder as the system spells it, whatever spelling the disk was made with; a
// folder that is gone has no path.
TEST_F(WindowsDisk, TheStartFolderIsTheFolderAsTheSystemSpellsIt) {
  std::string path;
  ASSERT_EQ(disk_->start_folder_path(path), Fault::none);
  EXPECT_EQ(path, root_.string());
  std::wstring upper = root_.wstring();
  CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  ASSERT_NE(upper, root_.wstring());
  ASSERT_EQ(make_disk(upper)->start_folder_path(path), Fault::none);
  EXPECT_EQ(path, root_.string());
  const fs::path gone = outer_ / "gone";
  fs::create_directory(gone);
  const auto gone_disk = make_disk(gone.wstring());
  fs::remove(gone);
  EXPECT_NE(gone_disk->start_folder_path(path), Fault::none);
}

TEST(WindowsFinalPath, IsShownWithoutTheLongPathPrefix) {
  const struct {
    std::wstring final_path, shown;
  } cases[] = {
      {L"\\\\?\\C:\\Games\\VYR", L"C:\\Games\\VYR"},
      {L"\\\\?\\UNC\\server\\share\\VYR", L"\\\\server\\share\\VYR"},
      {L"C:\\Games\\VYR", L"C:\\Games\\VYR"},
      {L"\\\\server\\share", L"\\\\server\\share"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(without_long_path_prefix(c.final_path) == c.shown) << &c - cases;
  }
}

}  // namespace
}  // namespace owl::host::windows
