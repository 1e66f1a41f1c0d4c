// The virtual drive C: on the host: the folder where the program started. Finds a parsed DOS
// name beneath it (each component without regard to case, links only while they stay inside),
// over the host disk's list and facts, so that every host shares the one lookup.
#pragma once

#include <string>

#include "services/drive/dos_name.h"

namespace owl::drive {

struct Place {
  int error = 0;  // 0, 76 (a folder on the way is missing or no folder), 75 (refused), 67 (no
                  // more open files)
  std::string host_name;  // that component's host name: the existing entry, else the name to
                          // create (as typed, after shortening; bytes 128..255 as UTF-8)
  bool exists = false;    // whether an entry of that name is there
  std::string path;       // the host path of the last component from the root ("DIR/NAME")
  bool missing = false;   // the host answered that no entry of it, or of a folder on its way,
                          // is there
};

// Walks the parsed name (error must be 0) from the root. A last component that is a link
// leading outside the start folder (or nowhere) is refused (75).
Place find(const dos::Name& name);

// The host form of a DOS name component: bytes 128..255 as the UTF-8 of their CP437 forms.
std::string host_form(const std::string& component);

}  // namespace owl::drive
