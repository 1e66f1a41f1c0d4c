// Fakes for the host seam: a disk and child programs that pass every call on to the real host,
// for a test to change only what it scripts, a terminal that does nothing, and a scope that
// keeps fakes installed.
#pragma once

#include <cstdlib>

#include "services/host/host.h"

namespace owl::testing {

class ForwardingDisk : public host::Disk {
 public:
  using Fault = host::Fault;
  Fault list(const std::string& folder, std::vector<std::string>& names) override {
    return real().list(folder, names);
  }
  Fault entry_facts(const std::string& path, host::Facts& facts) override {
    return real().entry_facts(path, facts);
  }
  Fault facts(const std::string& path, host::Facts& facts) override {
    return real().facts(path, facts);
  }
  Fault resolve_beneath(const std::string& path, std::string& resolved) override {
    return real().resolve_beneath(path, resolved);
  }
  Fault create(const std::string& path) override { return real().create(path); }
  Fault open(const std::string& path, host::Access access, host::Handle& file) override {
    return real().open(path, access, file);
  }
  Fault facts_of(host::Handle file, host::Facts& facts) override {
    return real().facts_of(file, facts);
  }
  Fault read_at(host::Handle file, std::uint64_t offset, void* buffer, std::size_t count,
                std::size_t& done) override {
    return real().read_at(file, offset, buffer, count, done);
  }
  Fault write_at(host::Handle file, std::uint64_t offset, const void* buffer, std::size_t count,
                 std::size_t& done) override {
    return real().write_at(file, offset, buffer, count, done);
  }
  Fault sync(host::Handle file) override { return real().sync(file); }
  Fault sync_data(host::Handle file) override { return real().sync_data(file); }
  Fault sync_entry(const std::string& path) override { return real().sync_entry(path); }
  Fault close(host::Handle file) override { return real().close(file); }
  Fault remove(const std::string& path) override { return real().remove(path); }
  host::CopyResult replace_with_copy(host::Handle source, const std::string& destination,
                                     host::CopyWay way) override {
    return real().replace_with_copy(source, destination, way);
  }
  host::Fault lock_start_folder() override { return real().lock_start_folder(); }
  void unlock_start_folder() override { real().unlock_start_folder(); }
  Fault start_folder_path(std::string& path) override { return real().start_folder_path(path); }

 protected:
  static host::Disk& real() { return *host::real().disk; }
};

class ForwardingProcesses : public host::Processes {
 public:
  host::Fault start(const std::string& program, const std::vector<std::string>& argv,
                    bool empty_input, std::string& reason) override {
    return real().start(program, argv, empty_input, reason);
  }
  std::size_t read_output(char* buffer, std::size_t size) override {
    return real().read_output(buffer, size);
  }
  host::Ending wait() override { return real().wait(); }
  std::string own_folder() override { return real().own_folder(); }
  std::string environment(const std::string& name) override { return real().environment(name); }

 protected:
  static host::Processes& real() { return *host::real().processes; }
};

// A terminal of 80x25 without input that takes and drops what is written, for a test to
// script only the calls it looks at. Ending by a signal is never expected of it.
class QuietTerminal : public host::Terminal {
 public:
  bool is_terminal(host::Stream) override { return true; }
  bool size(int& rows, int& columns) override {
    rows = 25;
    columns = 80;
    return true;
  }
  bool enter_raw() override { return true; }
  void leave_raw() override {}
  Wait wait_input(int) override { return Wait::timeout; }
  std::size_t read_input(char*, std::size_t) override { return 0; }
  void discard_input() override {}
  void write_output(host::Stream, std::string_view) override {}
  void sleep_ms(int) override {}
  void install_signal_handlers(const host::SignalHandlers&) override {}
  void set_signal_exit_bytes(std::string_view) override {}
  void restore_from_signal() noexcept override {}
  [[noreturn]] void end_by_signal(int) noexcept override { std::abort(); }
};

// Keeps the fakes installed while it lives; the real host's parts again afterwards.
class InstalledHost {
 public:
  explicit InstalledHost(const host::Host& fakes) { host::install(fakes); }
  InstalledHost(const InstalledHost&) = delete;
  InstalledHost& operator=(const InstalledHost&) = delete;
  ~InstalledHost() { host::install({}); }
};

}  // namespace owl::testing
