#include "interpreter/file_commands.h"

#include <string>

#include "services/drive/drive.h"
#include "services/errors.h"
#include "services/host/host.h"

namespace owl {
namespace {

// A file open on the host disk, closed when it goes out of scope.
class OpenFile {
 public:
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (handle != host::no_handle) host::disk().close(handle);
  }
  host::Handle handle = host::no_handle;
};

// What ERASE may remove: a file, or a link itself; never a pipe, a socket or a device.
bool erasable(const host::Facts& facts) {
  return facts.kind == host::Kind::file || facts.kind == host::Kind::link;
}

constexpr const char* copied_none = "        0 file(s) copied";
constexpr const char* copied_one = "        1 file(s) copied";

Outcome refused(std::string message, bool count_line) {
  Outcome outcome;
  outcome.lines.push_back(std::move(message));
  if (count_line) outcome.lines.emplace_back(copied_none);
  return outcome;
}

constexpr const char* no_more_files = "Too many open files";

// The line for a file that another program holds: in use, never missing.
std::string in_use(std::string_view typed) {
  return "Sharing violation - " + std::string(typed);
}

// What a replacing copy that stopped reports, by where it stopped and why.
std::string copy_message(const host::CopyResult& result, std::string_view source_typed,
                         std::string_view destination_typed) {
  using host::Fault;
  const Fault fault = result.fault;
  if (fault == Fault::no_handles) return no_more_files;
  if (fault == Fault::sharing) return in_use(destination_typed);  // held by another program
  const std::string failed = "Copy failed - " + std::string(source_typed);
  switch (result.stage) {
    case host::CopyStage::start:
      return fault == Fault::no_space ? "Insufficient disk space" : "Access denied";
    case host::CopyStage::transfer:
      return fault == Fault::no_space || fault == Fault::too_large ? "Insufficient disk space"
                                                                   : failed;
    case host::CopyStage::finish:
      break;
  }
  if (fault == Fault::no_space) return "Insufficient disk space";
  if (fault == Fault::io) return failed;
  return "Access denied";
}

// Where the copy goes: the destination's path, or for a link that stays inside the start
// folder, the path of the file at its end, so that the link stays. None, no_handles when the
// host had no more open files for the walk, else refused.
host::Fault land(const drive::Place& to, std::string& landing) {
  using host::Fault;
  host::Disk& d = host::disk();
  landing = to.path;
  if (!to.exists) return Fault::none;
  auto refusal = [](Fault fault) { return fault == Fault::no_handles ? fault : Fault::refused; };
  host::Facts facts;
  if (const Fault known = d.entry_facts(to.path, facts); known != Fault::none) {
    return refusal(known);
  }
  if (facts.kind != host::Kind::link) return Fault::none;
  if (const Fault resolved = d.resolve_beneath(to.path, landing); resolved != Fault::none) {
    return refusal(resolved);
  }
  return Fault::none;
}

}  // namespace

Outcome copy_file(const dos::Name& source, std::string_view source_typed,
                  const dos::Name& destination, std::string_view destination_typed) {
  host::Disk& d = host::disk();
  const std::string not_found = "File not found - " + std::string(source_typed);
  const drive::Place from = drive::find(source);
  if (from.error == error::too_many_files) return refused(no_more_files, true);
  if (from.error != 0 || !from.exists) return refused(not_found, true);
  OpenFile in;
  host::Facts source_facts;
  host::Fault opened = d.open(from.path, host::Access::read_only, in.handle);
  if (opened == host::Fault::none) opened = d.facts_of(in.handle, source_facts);
  if (opened == host::Fault::no_handles) return refused(no_more_files, true);
  if (opened == host::Fault::sharing) return refused(in_use(source_typed), true);
  if (opened != host::Fault::none) return refused(not_found, true);

  const drive::Place to = drive::find(destination);
  if (to.error == error::path_not_found) {
    return refused("Path not found - " + std::string(destination_typed), true);
  }
  if (to.error == error::too_many_files) return refused(no_more_files, true);
  if (to.error != 0) return refused("Access denied", true);
  if (to.exists) {
    host::Facts facts;
    const host::Fault known = d.facts(to.path, facts);
    if (known == host::Fault::none) {
      if (host::same_file(facts, source_facts)) {
        return refused("File cannot be copied onto itself", true);
      }
      if (facts.kind == host::Kind::folder) {
        return refused("Destination is a directory - " + std::string(destination_typed), true);
      }
      if (facts.kind != host::Kind::file || facts.read_only) return refused("Access denied", true);
    } else if (known == host::Fault::no_handles) {
      return refused(no_more_files, true);
    } else if (known == host::Fault::sharing) {
      return refused(in_use(destination_typed), true);
    } else if (known != host::Fault::missing) {
      return refused("Access denied", true);  // a link that leads out of its folder
    }
  }
  std::string landing;
  if (const host::Fault landed = land(to, landing); landed != host::Fault::none) {
    return refused(landed == host::Fault::no_handles ? no_more_files : "Access denied", true);
  }

  const host::CopyResult copied = d.replace_with_copy(in.handle, landing, host::CopyWay::best);
  if (copied.fault != host::Fault::none) {
    return refused(copy_message(copied, source_typed, destination_typed), true);
  }
  Outcome outcome;
  outcome.done = true;
  outcome.lines.emplace_back(copied_one);
  return outcome;
}

Outcome erase_file(const dos::Name& name, std::string_view typed) {
  const drive::Place place = drive::find(name);
  if (place.error == error::too_many_files) return refused(no_more_files, false);
  if (place.error != 0 || !place.exists) return refused("File not found", false);
  host::Facts facts;
  if (const host::Fault known = host::disk().entry_facts(place.path, facts);
      known != host::Fault::none) {
    // A file in use is there: it is refused as in use, never as missing.
    if (known == host::Fault::no_handles) return refused(no_more_files, false);
    if (known == host::Fault::sharing) return refused(in_use(typed), false);
    return refused("File not found", false);
  }
  if (facts.kind == host::Kind::folder) {
    return refused("Cannot erase a directory - " + std::string(typed), false);
  }
  if (!erasable(facts) || facts.read_only) return refused("Access denied", false);
  if (const host::Fault removed = host::disk().remove(place.path); removed != host::Fault::none) {
    if (removed == host::Fault::no_handles) return refused(no_more_files, false);
    if (removed == host::Fault::sharing) return refused(in_use(typed), false);
    return refused(removed == host::Fault::missing ? "File not found" : "Access denied", false);
  }
  Outcome outcome;
  outcome.done = true;
  return outcome;
}

}  // namespace owl
