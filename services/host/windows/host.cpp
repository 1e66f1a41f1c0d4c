// The real host's parts on Windows, and the host's screen and keyboard of a console run.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <memory>

#include "services/host/drawn_screen.h"
#include "services/host/host.h"
#include "services/host/keyboard.h"
#include "services/host/windows/device_names.h"
#include "services/host/windows/disk.h"
#include "services/host/windows/processes.h"
#include "services/host/windows/terminal.h"

namespace owl {
namespace {

// The C runtime's standard streams are binary from the start, as on the other hosts: no CR LF
// translation, and byte 26 is a byte.
const bool g_binary_streams = [] {
  for (int fd : {0, 1, 2}) _setmode(fd, _O_BINARY);
  return true;
}();

std::unique_ptr<host::Disk> g_disk;

// The disk of the folder that is current at its first use: the start folder.
host::Disk& start_disk() {
  if (!g_disk) {
    std::wstring folder(MAX_PATH, L'\0');
    DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    if (n >= folder.size()) {
      folder.resize(n);
      n = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    }
    folder.resize(n);
    g_disk = host::windows::make_disk(folder);
  }
  return *g_disk;
}

// Each call goes to the start folder's disk, made when first needed.
class StartFolderDisk final : public host::Disk {
 public:
  host::Fault list(const std::string& folder, std::vector<std::string>& names) override {
    return start_disk().list(folder, names);
  }
  host::Fault entry_facts(const std::string& path, host::Facts& facts) override {
    return start_disk().entry_facts(path, facts);
  }
  host::Fault facts(const std::string& path, host::Facts& facts) override {
    return start_disk().facts(path, facts);
  }
  host::Fault resolve_beneath(const std::string& path, std::string& resolved) override {
    return start_disk().resolve_beneath(path, resolved);
  }
  host::Fault create(const std::string& path) override { return start_disk().create(path); }
  host::Fault open(const std::string& path, host::Access access, host::Handle& file) override {
    return start_disk().open(path, access, file);
  }
  host::Fault facts_of(host::Handle file, host::Facts& facts) override {
    return start_disk().facts_of(file, facts);
  }
  host::Fault read_at(host::Handle file, std::uint64_t offset, void* buffer, std::size_t count,
                      std::size_t& done) override {
    return start_disk().read_at(file, offset, buffer, count, done);
  }
  host::Fault write_at(host::Handle file, std::uint64_t offset, const void* buffer,
                       std::size_t count, std::size_t& done) override {
    return start_disk().write_at(file, offset, buffer, count, done);
  }
  host::Fault sync(host::Handle file) override { return start_disk().sync(file); }
  host::Fault sync_entry(const std::string& path) override { return start_disk().sync_entry(path); }
  host::Fault close(host::Handle file) override { return start_disk().close(file); }
  host::Fault remove(const std::string& path) override { return start_disk().remove(path); }
  host::CopyResult replace_with_copy(host::Handle source, const std::string& destination,
                                     host::CopyWay way) override {
    return start_disk().replace_with_copy(source, destination, way);
  }
  host::Fault lock_start_folder() override { return start_disk().lock_start_folder(); }
  void unlock_start_folder() override { start_disk().unlock_start_folder(); }
  host::Fault start_folder_path(std::string& path) override {
    return start_disk().start_folder_path(path);
  }
};

}  // namespace

namespace host {

Host real() {
  static StartFolderDisk disk;
  static const std::unique_ptr<Processes> processes = windows::make_processes();
  Host parts;
  parts.disk = &disk;
  parts.processes = processes.get();
  parts.terminal = &host_terminal();
  return parts;
}

Fault name_fault(std::string_view component) {
  return windows::is_device_name(component) ? Fault::device : Fault::none;
}

namespace testing {
void forget_start_folder() {
  g_disk.reset();
}
}  // namespace testing

}  // namespace host

namespace host {

// A console is always drawn on: its size changes need no handler (the keyboard reads them as
// events and the next show redraws every cell), every show writes the rows that changed.
OpenedScreen open_drawn_screen(Terminal& terminal) {
  OpenedScreen drawn;
  drawn.screen = windows::console_screen(terminal);
  return drawn;
}

// The console's key events are read by the host itself.
TerminalKeys open_terminal_keys(Terminal& terminal) {
  TerminalKeys keys;
  keys.keyboard = windows::console_keyboard(terminal);
  return keys;
}

}  // namespace host

}  // namespace owl
