// The Windows host's disk: the start folder and everything beneath it through the Windows file
// calls, in the terms of the host seam's Disk. Windows only.
#pragma once

#include <memory>
#include <string>

#include "services/host/host.h"

namespace owl::host::windows {

// A disk rooted at the folder (a Windows path, as GetCurrentDirectoryW gives it). Reparse
// points (symbolic links, junctions) are followed only while what is opened stays beneath the
// root: each open file's final path is checked. Handles are Windows handles. A file is read-only
// by its read-only attribute (a sync of a file opened for reading only flushes nothing, so it
// needs no write access). A file that another program holds without sharing is a sharing
// fault; a rename or an erase that such a hold refuses is retried for a moment first. A name
// reaches only the entry it names: one that found a file by its short name is missing, and no
// copy's destination. Long paths are given to the system in their "\\?\" form. The replacing
// copy is copy.h's.
std::unique_ptr<host::Disk> make_disk(const std::wstring& root);

// A final path as a user knows it: "\\?\C:\..." as "C:\...", "\\?\UNC\server\..." as
// "\\server\..."; any other path as it is.
std::wstring without_long_path_prefix(const std::wstring& path);

}  // namespace owl::host::windows
