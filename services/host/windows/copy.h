// The Windows host's replacing copy, and the retried rename and erase under it. Windows only.
#pragma once

#include <functional>
#include <string>

#include "services/host/host.h"

namespace owl::host::windows {

// Replaces the file at target (a full Windows path in long_path_form's form, its folder
// checked beneath the root, its name checked to be the entry's own, not a short name of
// another file) by a copy of the open source: a temporary file beside it (a name no DOS name
// reaches, deleted by the system if the process ends before it is renamed), the source's
// write time, its bytes flushed; renamed over the target through its own handle (with POSIX
// semantics where the file system has them, so that a file another program holds with delete
// sharing is still replaced; else the plain rename with replace), retried while another program
// holds the target for a moment; then flushed through that handle again, which writes the entry's
// name; Windows has no flush of a folder. A read-only target stays as it is.
CopyResult replace_file_with_copy(Handle source, const std::wstring& target);

// The attempt retried while another program holds the file for a moment (faults.h's policy,
// with real pauses).
host::Fault with_retries(const std::function<host::Fault()>& attempt);

// A refusal met on the file at the path as a sharing fault when another program holds that
// file without delete sharing (a rename over a file open elsewhere is refused as access
// denied); any other fault as it is.
host::Fault held_or(host::Fault fault, const std::wstring& path);

}  // namespace owl::host::windows
