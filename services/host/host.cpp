#include "services/host/host.h"

#include <utility>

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

OpenFile::OpenFile(OpenFile&& other) noexcept
    : disk_(other.disk_), handle_(std::exchange(other.handle_, no_handle)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    close();
    disk_ = other.disk_;
    handle_ = std::exchange(other.handle_, no_handle);
  }
  return *this;
}

Fault OpenFile::open(const std::string& path, Access access) {
  close();
  Disk& d = disk();
  Handle file = no_handle;
  const Fault fault = d.open(path, access, file);
  if (fault != Fault::none) return fault;
  disk_ = &d;
  handle_ = file;
  return Fault::none;
}

Fault OpenFile::close() {
  if (handle_ == no_handle) return Fault::none;
  const Handle file = handle_;
  handle_ = no_handle;
  return disk_->close(file);
}

void install(const Host& fakes) {
  installed = fakes;
}

}  // namespace owl::host
