// owlcmd's COPY and ERASE on DOS names of the virtual drive C:, worded as owlcmd reports them.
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

// The drive's copy (see services/drive/copy_erase.h), its report ending with the count line.
Outcome copy_file(const dos::Name& source, std::string_view source_typed,
                  const dos::Name& destination, std::string_view destination_typed);

// The drive's erase of the named file or link; no line when it is done.
Outcome erase_file(const dos::Name& name, std::string_view typed);

}  // namespace owl
