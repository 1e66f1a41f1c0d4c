// owlcmd's COPY and ERASE on DOS names of the virtual drive C:.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/drive/dos_name.h"

namespace owl {

struct Outcome {
  bool done = false;               // the command did what it says
  std::vector<std::string> lines;  // what it reports, without line ends
};

// Copies the source file over the destination in constant memory, holes kept: into a
// temporary file beside the destination (anonymous where the host allows it), with the
// source's modification time and permission bits (plus write for the owner, less the umask),
// synced, renamed over the destination only when complete, then the folder synced; removed on
// any failure that can be caught. A destination that is a link staying inside the start folder
// keeps the link: the file it names is replaced. Ends with the count line.
Outcome copy_file(const dos::Name& source, std::string_view source_typed,
                  const dos::Name& destination, std::string_view destination_typed);

// Erases the named file or link (the link itself); a folder, a read-only file, a pipe or a
// device is never erased.
Outcome erase_file(const dos::Name& name, std::string_view typed);

}  // namespace owl
