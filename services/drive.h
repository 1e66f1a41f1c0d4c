// The virtual drive C: on the host: the folder where the program started. Finds a parsed DOS
// name beneath it (each component without regard to case, links only while they stay inside).
#pragma once

#include <sys/types.h>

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
  std::string path;       // the host path of the last component from the root ("DIR/NAME")
  Place() = default;
  Place(Place&& other) noexcept;
  Place& operator=(Place&& other) noexcept;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place();
};

// Walks the parsed name (error must be 0) from the root. A last component that is a link
// leading outside the start folder (or nowhere) is refused (75).
Place find(const dos::Name& name);

// Opens the place's path beneath the root (links followed only while they stay inside;
// O_CLOEXEC always added). The descriptor, or -errno (EXDEV or ELOOP for an escape).
int open(const Place& place, int flags, mode_t mode = 0);

// Host path relative to the root, opened beneath it as open() does.
int open_beneath(const std::string& path, int flags, mode_t mode = 0);

// The host form of a DOS name component: bytes 128..255 as the UTF-8 of their CP437 forms.
std::string host_form(const std::string& component);

namespace testing {
// Forgets the start folder, so that the next root_fd() opens the current folder again.
void reset_root();
}  // namespace testing

}  // namespace owl::drive
