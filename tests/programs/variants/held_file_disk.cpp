// Linked into a test build of a program: a host disk on which another program holds the file
// named by OWL_TEST_HELD_FILE (its last component, without regard to case), as a running game
// holds its files on Windows. Every open of it is refused as a sharing violation; everything
// else goes to the real disk. Installed before the program's main.
#include <strings.h>

#include <cstdlib>
#include <string>

#include "tests/support/fake_host.h"

namespace {

class HeldFileDisk : public owl::testing::ForwardingDisk {
 public:
  Fault open(const std::string& path, owl::host::Access access, owl::host::Handle& file) override {
    const char* held = std::getenv("OWL_TEST_HELD_FILE");
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (held != nullptr && ::strcasecmp(name.c_str(), held) == 0) return Fault::sharing;
    return real().open(path, access, file);
  }
};

HeldFileDisk disk;
const bool installed = (owl::host::install({.disk = &disk}), true);

}  // namespace
