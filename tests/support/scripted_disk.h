// A disk in front of the real one that answers with the faults a test scripts: a disk that is
// full when a file is made or written, a file the host calls read-only or refuses to open, a
// file that vanished after it was found or while it was open, a replacing copy that stops,
// a folder that cannot be listed. What is not scripted goes to the real disk.
#pragma once

#include <string>
#include <vector>

#include "services/host/host.h"
#include "tests/support/fake_host.h"

namespace owl::testing {

class ScriptedDisk : public ForwardingDisk {
 public:
  Fault list_fault = Fault::none;        // at every listing of a folder
  Fault create_fault = Fault::none;      // at every create
  Fault open_fault = Fault::none;        // at every open
  Fault write_open_fault = Fault::none;  // at every open but a read-only one
  bool vanish_on_open = false;           // an open finds nothing any more
  bool vanish_when_open = false;         // an open file's facts are gone
  std::string vanished;                  // the host path that cannot be opened or removed
  std::string read_only;                 // the host path whose facts say read-only
  Fault write_fault = Fault::none;       // at every write
  bool short_writes = false;             // every write puts down one byte less, with no fault
  Fault remove_fault = Fault::none;      // what removing any entry but the vanished one says
  host::CopyResult copy;                 // what the replacing copy says; no fault: the real copy
  std::vector<host::Access> asked;       // the accesses opens asked for, in order

  Fault list(const std::string& folder, std::vector<std::string>& names) override {
    return list_fault != Fault::none ? list_fault : ForwardingDisk::list(folder, names);
  }
  Fault create(const std::string& path) override {
    return create_fault != Fault::none ? create_fault : ForwardingDisk::create(path);
  }
  Fault facts(const std::string& path, host::Facts& facts) override {
    const Fault fault = ForwardingDisk::facts(path, facts);
    if (path == read_only) facts.read_only = true;
    return fault;
  }
  Fault entry_facts(const std::string& path, host::Facts& facts) override {
    const Fault fault = ForwardingDisk::entry_facts(path, facts);
    if (path == read_only) facts.read_only = true;
    return fault;
  }
  Fault open(const std::string& path, host::Access access, host::Handle& file) override {
    asked.push_back(access);
    if (vanish_on_open || path == vanished) return Fault::missing;
    if (open_fault != Fault::none) return open_fault;
    if (write_open_fault != Fault::none && access != host::Access::read_only) {
      return write_open_fault;
    }
    return ForwardingDisk::open(path, access, file);
  }
  Fault facts_of(host::Handle file, host::Facts& facts) override {
    const Fault fault = ForwardingDisk::facts_of(file, facts);
    return vanish_when_open && !asked.empty() && fault == Fault::none ? Fault::missing : fault;
  }
  Fault write_at(host::Handle file, std::uint64_t offset, const void* buffer, std::size_t count,
                 std::size_t& done) override {
    if (write_fault != Fault::none) {
      done = 0;
      return write_fault;
    }
    return ForwardingDisk::write_at(file, offset, buffer, short_writes ? count - 1 : count, done);
  }
  Fault remove(const std::string& path) override {
    if (path == vanished) return Fault::missing;
    if (remove_fault != Fault::none) return remove_fault;
    return ForwardingDisk::remove(path);
  }
  host::CopyResult replace_with_copy(host::Handle source, const std::string& destination,
                                     host::CopyWay way) override {
    if (copy.fault != Fault::none) return copy;
    return ForwardingDisk::replace_with_copy(source, destination, way);
  }
};

}  // namespace owl::testing
