// The virtual drive C: on the host: the folder where the program started. Finds a parsed DOS
// name beneath it (each component without regard to case, links only while they stay inside).
#pragma once

#include <string>

#include "services/dos_name.h"

namespace owl::drive {

// The start folder, opened once (O_PATH | O_DIRECTORY) and kept for the run.
int root_fd();

struct Place {
  int error = 0;          // 0, 76 (a folder on the way is missing or no folder), 75 (refused)
  int folder_fd = -1;     // the folder that holds the last component; owned by the Place
  std::string host_name;  // that component's host name: the existing entry, else the name to
                          // create (as typed, after shortening; bytes 128..255 as UTF-8)
  bool exists = false;    // whether an entry of that name is there
  Place() = default;
  Place(Place&& other) noexcept;
  Place& operator=(Place&& other) noexcept;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place();
};

// Walks the parsed name (error must be 0) from the root.
Place find(const dos::Name& name);

}  // namespace owl::drive
