// Large buffers on Windows: plain memory (large pages there need a privilege that a player's
// account does not hold).
#include "services/host/host.h"

namespace owl::host {

unsigned char* map_large(std::size_t) noexcept {
  return nullptr;
}

void unmap_large(unsigned char*, std::size_t) noexcept {}

namespace testing {
void give_back_spare_memory() noexcept {}
}  // namespace testing

}  // namespace owl::host
