// The Windows host's replacing copy. Windows only.
#pragma once

#include <string>

#include "services/host/host.h"

namespace owl::host::windows {

// Replaces the file at target (a full Windows path, its folder checked beneath the root) by a
// copy of the open source: a temporary file beside it (a name no DOS name reaches, deleted by
// the system if the process ends before it is complete), the source's write time, flushed,
// moved over the target with replace and write-through. A read-only target stays as it is.
CopyResult replace_file_with_copy(Handle source, const std::wstring& target);

}  // namespace owl::host::windows
