// owlcmd's COPY and ERASE on DOS names of the virtual drive C:.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/dos_name.h"

namespace owl {

struct Outcome {
  bool done = false;               // the command did what it says
  std::vector<std::string> lines;  // what it reports, without line ends
};

// Copies the source file over the destination in constant memory: into a temporary file
// beside the destination, with the source's modification time, renamed over the destination
// only when complete and removed on any failure that can be caught. Ends with the count line.
Outcome copy_file(const dos::Name& source, std::string_view source_typed,
                  const dos::Name& destination, std::string_view destination_typed);

// Erases the named file; a folder or a read-only file is never erased.
Outcome erase_file(const dos::Name& name, std::string_view typed);

enum class CopyWay { best, buffered };

// Copies everything from in (at its offset) to out: shared extents or a copy in the kernel
// where the host has them, else (and always for buffered) through a buffer of 1 MiB.
// Returns 0, or the errno of the failed transfer.
int copy_bytes(int in, int out, CopyWay way = CopyWay::best);

}  // namespace owl
