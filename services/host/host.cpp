/*
 * Chooses between installed fakes and the real host for each part, and defines the shared break
 * flags.
 */
#include "services/host/host.h"

namespace owl::host {

std::atomic<int> break_pending{0};
namespace {

Host installed;

}  // namespace

Disk& disk() {
  static Disk* const host = real().disk;
  return installed.disk != nullptr ? *installed.disk : *host;
}

Processes& processes() {
  static Processes* const host = real().processes;
  return installed.processes != nullptr ? *installed.processes : *host;
}

Terminal& terminal() {
  static Terminal* const host = real().terminal;
  return installed.terminal != nullptr ? *installed.terminal : *host;
}

void install(const Host& fakes) {
  // Replaces all three parts together: a null one drops an earlier fake, so Host{} restores the
  // real host.
  installed = fakes;
}

}  // namespace owl::host
