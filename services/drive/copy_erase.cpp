#include "services/drive/copy_erase.h"

#include <string>

#include "services/drive/drive.h"
#include "services/errors.h"
#include "services/host/host.h"

namespace owl::drive {
namespace {

using host::Fault;

// What ERASE may remove: a file, or a link itself; never a pipe, a socket or a device.
bool erasable(const host::Facts& facts) {
  return facts.kind == host::Kind::file || facts.kind == host::Kind::link;
}

// How a replacing copy that stopped ended, by where it stopped and why.
Outcome copy_outcome(const host::CopyResult& result) {
  const Fault fault = result.fault;
  if (fault == Fault::no_handles) return Outcome::too_many_files;
  if (fault == Fault::sharing) return Outcome::destination_in_use;  // held by another program
  switch (result.stage) {
    case host::CopyStage::start:
      return fault == Fault::no_space ? Outcome::full : Outcome::denied;
    case host::CopyStage::transfer:
      return fault == Fault::no_space || fault == Fault::too_large ? Outcome::full
                                                                   : Outcome::failed;
    case host::CopyStage::finish:
      break;
  }
  if (fault == Fault::no_space) return Outcome::full;
  if (fault == Fault::io) return Outcome::failed;
  return Outcome::denied;
}

// Where the copy goes: the destination's path, or for a link that stays inside the start
// folder, the path of the file at its end, so that the link stays. None, no_handles when the
// host had no more open files for the walk, else refused.
Fault land(const Place& to, std::string& landing) {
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

// Whether the destination found may be replaced by a copy of the source: done, or why not.
Outcome replaceable(const Place& to, const host::Facts& source_facts) {
  if (to.error == error::path_not_found) return Outcome::path_missing;
  if (to.error == error::too_many_files) return Outcome::too_many_files;
  if (to.error != 0) return Outcome::denied;
  if (!to.exists) return Outcome::done;
  host::Facts facts;
  const Fault known = host::disk().facts(to.path, facts);
  if (known == Fault::no_handles) return Outcome::too_many_files;
  if (known == Fault::missing) return Outcome::done;
  if (known == Fault::sharing) return Outcome::destination_in_use;
  if (known != Fault::none) return Outcome::denied;  // a link that leads out of its folder
  if (host::same_file(facts, source_facts)) return Outcome::onto_itself;
  if (facts.kind == host::Kind::folder) return Outcome::folder;
  if (facts.kind != host::Kind::file || facts.read_only) return Outcome::denied;
  return Outcome::done;
}

}  // namespace

Outcome copy(const dos::Name& source, const dos::Name& destination) {
  const Place from = find(source);
  if (from.error == error::too_many_files) return Outcome::too_many_files;
  if (from.error != 0 || !from.exists) return Outcome::missing;
  host::OpenFile in;
  host::Facts source_facts;
  Fault opened = in.open(from.path, host::Access::read_only);
  if (opened == Fault::none) opened = host::disk().facts_of(in.get(), source_facts);
  if (opened == Fault::no_handles) return Outcome::too_many_files;
  if (opened == Fault::sharing) return Outcome::in_use;
  if (opened != Fault::none) return Outcome::missing;

  const Place to = find(destination);
  if (const Outcome allowed = replaceable(to, source_facts); allowed != Outcome::done) {
    return allowed;
  }
  std::string landing;
  if (const Fault landed = land(to, landing); landed != Fault::none) {
    return landed == Fault::no_handles ? Outcome::too_many_files : Outcome::denied;
  }
  const host::CopyResult copied =
      host::disk().replace_with_copy(in.get(), landing, host::CopyWay::best);
  return copied.fault == Fault::none ? Outcome::done : copy_outcome(copied);
}

Outcome erase(const dos::Name& name) {
  const Place place = find(name);
  if (place.error == error::too_many_files) return Outcome::too_many_files;
  if (place.error != 0 || !place.exists) return Outcome::missing;
  host::Facts facts;
  if (const Fault known = host::disk().entry_facts(place.path, facts); known != Fault::none) {
    if (known == Fault::no_handles) return Outcome::too_many_files;
    return known == Fault::sharing ? Outcome::in_use : Outcome::missing;
  }
  if (facts.kind == host::Kind::folder) return Outcome::folder;
  if (!erasable(facts) || facts.read_only) return Outcome::denied;
  if (const Fault removed = host::disk().remove(place.path); removed != Fault::none) {
    if (removed == Fault::no_handles) return Outcome::too_many_files;
    if (removed == Fault::sharing) return Outcome::in_use;
    return removed == Fault::missing ? Outcome::missing : Outcome::denied;
  }
  return Outcome::done;
}

}  // namespace owl::drive
