#include "services/drive/drive.h"

#include <utility>
#include <vector>

#include "services/code_page.h"
#include "services/errors.h"
#include "services/host/host.h"

namespace owl::drive {
namespace {

// The entry of the folder that a component names: the exact name if it is there, else the
// first entry in byte order that differs from it only in the case of ASCII letters. The
// exact name's facts come with it (known), so that they need not be asked for again.
// Fault::none when found; missing when the folder was listed and holds no such entry; else
// the listing's fault. The callers take a folder that cannot be listed as holding no match,
// except when the host has no more open files to give: that is reported, so that a name that
// is there is never called missing for it.
host::Fault match(const std::string& folder, const std::string& wanted, std::string& found,
                  host::Facts& facts, bool& known) {
  host::Disk& d = host::disk();
  known = d.entry_facts(folder + wanted, facts) == host::Fault::none;
  if (known) {
    found = wanted;
    return host::Fault::none;
  }
  std::vector<std::string> names;
  if (const host::Fault listed = d.list(folder.empty() ? "." : folder, names);
      listed != host::Fault::none) {
    return listed;
  }
  bool any = false;
  for (std::string& name : names) {
    if (same_letters(name, wanted) && (!any || name < found)) {
      found = std::move(name);
      any = true;
    }
  }
  return any ? host::Fault::none : host::Fault::missing;
}

// Whether the path leads to a folder beneath the root: 0, or the DOS error.
int enter(const std::string& path) {
  host::Facts facts;
  const host::Fault fault = host::disk().facts(path, facts);
  if (fault != host::Fault::none) return open_error(fault);
  return facts.kind == host::Kind::folder ? 0 : error::path_not_found;
}

}  // namespace

std::string host_form(const std::string& component) {
  std::string out;
  for (char c : component) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      append_utf8(out, unicode_from_cp437(byte));
    }
  }
  return out;
}

namespace {

// Whether any component is a name by which the host reaches a device in any folder.
bool names_device(const dos::Name& name) {
  for (const std::string& component : name.components) {
    if (host::name_fault(component) == host::Fault::device) return true;
  }
  return false;
}

// The name's folders walked from the start folder, each matched and then entered: 0 with the
// host path of the last one in path ("" or ending in '/'), or the DOS error; missing when a
// folder was listed and holds no such entry.
int walk_folders(const dos::Name& name, std::string& path, bool& missing) {
  for (std::size_t i = 0; i + 1 < name.components.size(); ++i) {
    std::string entry;
    host::Facts facts;
    bool known = false;
    if (const host::Fault matched = match(path, host_form(name.components[i]), entry, facts, known);
        matched != host::Fault::none) {
      missing = matched == host::Fault::missing;
      return matched == host::Fault::no_handles ? open_error(matched) : error::path_not_found;
    }
    path += entry;
    path += '/';
    if (const int failed = enter(path); failed != 0) return failed;
  }
  return 0;
}

// The last component matched in its folder: the place's host name (the wanted form when there
// is none), path, exists and missing, and the entry's facts when they came with the match.
// False, with the place's error, when the host had no more open files to give.
bool match_last(const std::string& component, const std::string& folder, Place& place,
                host::Facts& facts, bool& known) {
  const std::string wanted = host_form(component);
  const host::Fault matched = match(folder, wanted, place.host_name, facts, known);
  if (matched == host::Fault::no_handles) {
    place.error = open_error(matched);
    return false;
  }
  place.exists = matched == host::Fault::none;
  place.missing = matched == host::Fault::missing;
  if (!place.exists) place.host_name = wanted;
  place.path = folder + place.host_name;
  return true;
}

// A link found at the place is checked by its target: the place's error when it leads
// outside the start folder or nowhere, or when the host has no more open files to give.
void check_link(Place& place, host::Facts& facts, bool known) {
  host::Disk& d = host::disk();
  if (place.exists && !known) known = d.entry_facts(place.path, facts) == host::Fault::none;
  if (place.exists && known && facts.kind == host::Kind::link) {
    host::Facts target;
    if (const host::Fault led = d.facts(place.path, target); led == host::Fault::no_handles) {
      place.error = open_error(led);
    } else if (led != host::Fault::none) {
      place.error = error::path_file_access_error;  // leads outside the start folder, or nowhere
    }
  }
}

}  // namespace

Place find(const dos::Name& name) {
  Place place;
  if (name.error != 0 || name.components.empty()) {
    place.error = error::path_file_access_error;
    return place;
  }
  // A host that reaches a device by some names in any folder: refused before any open.
  if (names_device(name)) {
    place.error = error::device_unavailable;
    return place;
  }
  if (const int failed = enter("."); failed != 0) {
    place.error = failed;
    return place;
  }
  std::string folder;
  if (const int failed = walk_folders(name, folder, place.missing); failed != 0) {
    place.error = failed;
    return place;
  }
  host::Facts facts;
  bool known = false;
  if (!match_last(name.components.back(), folder, place, facts, known)) return place;
  check_link(place, facts, known);
  return place;
}

}  // namespace owl::drive
