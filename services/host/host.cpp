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

LargeBuffer::LargeBuffer(std::size_t size) : bytes_(map_large(size)), size_(size) {
  mapped_ = bytes_ != nullptr;
  if (!mapped_) bytes_ = new unsigned char[size];
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
  if (this != &other) {
    reset();
    bytes_ = std::exchange(other.bytes_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

void LargeBuffer::reset() noexcept {
  unsigned char* const bytes = std::exchange(bytes_, nullptr);
  if (bytes == nullptr) return;
  if (mapped_) {
    unmap_large(bytes, size_);
  } else {
    delete[] bytes;
  }
  size_ = 0;
  mapped_ = false;
}

void install(const Host& fakes) {
  // Replaces all three parts together: a null one drops an earlier fake, so Host{} restores the
  // real host.
  installed = fakes;
}

}  // namespace owl::host
