// The terminal in use: the host's, or a fake that a test installed.
#include <atomic>

#include "services/host.h"

namespace owl::host {
namespace {

// Read by signal handlers too: an atomic pointer, never a lock.
std::atomic<Terminal*> g_installed{nullptr};

}  // namespace

Terminal& terminal() {
  Terminal* const installed = g_installed.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : host_terminal();
}

void install_terminal(Terminal* fake) {
  g_installed.store(fake, std::memory_order_release);
}

}  // namespace owl::host
