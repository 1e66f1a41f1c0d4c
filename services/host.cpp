/*
 * Serves each host part from the installed fake if there is one, else from the real host.
 */
#include "services/host.h"

namespace owl::host {
namespace {

Host installed;

}  // namespace

Host current() {
  const Host host = real();
  // Filled in on a copy, so installed keeps its null parts.
  Host parts = installed;
  if (parts.disk == nullptr) parts.disk = host.disk;
  if (parts.processes == nullptr) parts.processes = host.processes;
  if (parts.clock == nullptr) parts.clock = host.clock;
  if (parts.terminal == nullptr) parts.terminal = host.terminal;
  return parts;
}

Disk& disk() {
  // Looked up once, at the first call; installed is read at every call, so a later install still
  // takes effect.
  static Disk* const host = real().disk;
  return installed.disk != nullptr ? *installed.disk : *host;
}

Processes& processes() {
  static Processes* const host = real().processes;
  return installed.processes != nullptr ? *installed.processes : *host;
}

Clock& clock() {
  static Clock* const host = real().clock;
  return installed.clock != nullptr ? *installed.clock : *host;
}

void install(const Host& fakes) {
  installed = fakes;
}

}  // namespace owl::host
