// Large buffers on the POSIX host: anonymous memory aligned to the huge page and advised for
// huge pages, so that filling a file's window faults once per 2 MiB, not once per 4 KiB page.
#include <cstdint>
#include <utility>

#include "services/host/host.h"
#include "services/host/posix/calls.h"
#include "services/host/posix/linux.h"

namespace owl::host {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t whole_huge_pages(std::size_t size) {
  return (size + kHugePage - 1) / kHugePage * kHugePage;
}

// The last block given back, kept for the next of its length as the C library keeps freed
// memory: a process that compares or loads again and again faults its pages in once.
struct Spare {
  unsigned char* block = nullptr;
  std::size_t length = 0;
};
Spare spare;

void give_back_spare() noexcept {
  if (spare.block != nullptr) posix::calls().unmap_memory(spare.block, spare.length);
  spare = Spare{};
}

}  // namespace

unsigned char* map_large(std::size_t size) noexcept {
  // Below half a huge page, one would at least double the memory for little gain.
  if (size < kHugePage / 2) return nullptr;
  const std::size_t length = whole_huge_pages(size);
  if (spare.block != nullptr && spare.length == length) {
    return std::exchange(spare.block, nullptr);
  }
  posix::Calls& c = posix::calls();
  // A huge page more than needed, so that an aligned block lies inside; the rest given back.
  void* reserved = nullptr;
  if (c.map_memory(length + kHugePage, reserved) != 0) return nullptr;
  const auto from = reinterpret_cast<std::uintptr_t>(reserved);
  const std::uintptr_t aligned = (from + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  const std::uintptr_t end = from + length + kHugePage;
  if (aligned > from) c.unmap_memory(reserved, aligned - from);
  if (end > aligned + length) {
    c.unmap_memory(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  }
  auto* const block = reinterpret_cast<unsigned char*>(aligned);
  // Refused (no huge pages here): small pages, as plain memory would have.
  c.advise_memory(block, length, posix::linux_only::huge_pages);
  return block;
}

void unmap_large(unsigned char* block, std::size_t size) noexcept {
  give_back_spare();
  spare = Spare{block, whole_huge_pages(size)};
}

namespace testing {
void give_back_spare_memory() noexcept {
  give_back_spare();
}
}  // namespace testing

}  // namespace owl::host
