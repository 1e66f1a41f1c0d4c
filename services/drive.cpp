/*
 * Turns a parsed DOS name into a host path below the start folder and opens such paths without
 * leaving it. find matches one component after another against the real entries, building the path
 * as it goes, and returns a Place that owns the last folder's descriptor. Opening goes through
 * open_beneath, which asks the host to confine the path and walks it by hand where the host lacks
 * that call. Both ways start from the one root descriptor that root_fd keeps.
 */
#include "services/drive.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <utility>
#include <vector>

#include "services/disk.h"
#include "services/errors.h"
#include "services/key_decoder.h"

namespace owl::drive {
namespace {

// The 41st link met on one path gives -ELOOP, which also ends a ring of links.
constexpr int kMaxLinks = 40;

// -1 until root_fd() succeeds. Callers borrow this descriptor and must not close it.
int the_root = -1;

// The entry of the folder that a component names: the exact name if it is there, else the
// first entry in byte order that differs from it only in the case of ASCII letters.
bool match(int folder_fd, const std::string& wanted, std::string& found) {
  disk::Disk& d = disk::current();
  struct stat facts;
  if (d.fstatat(folder_fd, wanted.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0) {
    found = wanted;
    return true;
  }
  std::vector<std::string> names;
  if (d.list(folder_fd, names) < 0) return false;
  bool any = false;
  for (std::string& name : names) {
    // The listing has no set order, so the smallest name is kept to give the same answer each
    // time: for readme, with Readme and README present, README wins because E sorts before e.
    if (dos::same_letters(name, wanted) && (!any || name < found)) {
      found = std::move(name);
      any = true;
    }
  }
  return any;
}

// Without openat2: walks the path one entry at a time from the root, following links by
// hand and refusing any step above the root or any absolute link.
int open_by_hand(const std::string& path, int flags, mode_t mode) {
  disk::Disk& d = disk::current();
  std::deque<std::string> todo;
  // Splits at slashes and drops empty parts, so A//B/ gives A and B. A link's target goes to the
  // front: if X in X/Y links to P/Q, the steps left are P, Q, Y.
  auto push_parts = [&todo](const std::string& text, bool front) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find('/', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) parts.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    if (front) {
      todo.insert(todo.begin(), parts.begin(), parts.end());
    } else {
      todo.insert(todo.end(), parts.begin(), parts.end());
    }
  };
  push_parts(path, false);

  // The open folders from the root down to the current one. The first is opened afresh, so closing
  // the stack leaves root_fd() open. Every return from here on must close them first.
  std::vector<int> folders;
  auto close_folders = [&]() {
    for (int fd : folders) d.close(fd);
  };
  const int start = d.openat(root_fd(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (start < 0) return start;
  folders.push_back(start);
  int links = 0;
  while (true) {
    if (todo.empty()) {  // the path named a folder
      const int fd = d.openat(folders.back(), ".", flags | O_CLOEXEC, mode);
      close_folders();
      return fd;
    }
    const std::string name = todo.front();
    todo.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      // A step up goes back to the descriptor the walk came from. With one folder left it would
      // lead above the root.
      if (folders.size() == 1) {
        close_folders();
        return -EXDEV;
      }
      d.close(folders.back());
      folders.pop_back();
      continue;
    }
    const bool last = todo.empty();
    struct stat facts;
    const int known = d.fstatat(folders.back(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW);
    if (known == 0 && S_ISLNK(facts.st_mode)) {
      std::string target;
      const ssize_t n = d.readlinkat(folders.back(), name.c_str(), target);
      int error = n < 0 ? static_cast<int>(n) : 0;
      if (error == 0 && ++links > kMaxLinks) error = -ELOOP;
      if (error == 0 && (target.empty() || target[0] == '/')) error = -EXDEV;
      // An exclusive create must fail on an existing link, even one that leads nowhere, as the
      // host's own open does.
      if (error == 0 && last && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
        error = -EEXIST;
      }
      if (error != 0) {
        close_folders();
        return error;
      }
      push_parts(target, true);
      continue;
    }
    // A missing last entry is let through so that O_CREAT can make it; a missing folder on the way
    // ends the walk.
    if (known < 0 && !(known == -ENOENT && last)) {
      close_folders();
      return known;
    }
    if (last) {
      // O_NOFOLLOW keeps the host from following a link put here after the check above, which
      // would bypass the walk's own link rules.
      const int fd = d.openat(folders.back(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
      close_folders();
      return fd;
    }
    const int next =
        d.openat(folders.back(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (next < 0) {
      close_folders();
      return next;
    }
    folders.push_back(next);
  }
}

int error_of(int result) {
  return (result == -ENOENT || result == -ENOTDIR) ? error::path_not_found
                                                   : error::path_file_access_error;
}

}  // namespace

int root_fd() {
  if (the_root < 0) {
    const int fd = disk::current().openat(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    // A failed open is not kept, so the next call tries again.
    if (fd >= 0) the_root = fd;
  }
  return the_root;
}

// Leaves -1 in the source, so that just one of the two Places closes the folder.
Place::Place(Place&& other) noexcept
    : error(other.error),
      folder_fd(std::exchange(other.folder_fd, -1)),
      host_name(std::move(other.host_name)),
      exists(other.exists),
      path(std::move(other.path)) {}

Place& Place::operator=(Place&& other) noexcept {
  // Without this test a move onto itself would close the folder and then keep its dead descriptor.
  if (this != &other) {
    if (folder_fd >= 0) disk::current().close(folder_fd);
    error = other.error;
    folder_fd = std::exchange(other.folder_fd, -1);
    host_name = std::move(other.host_name);
    exists = other.exists;
    path = std::move(other.path);
  }
  return *this;
}

Place::~Place() {
  if (folder_fd >= 0) disk::current().close(folder_fd);
}

std::string host_form(const std::string& component) {
  std::string out;
  for (char c : component) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      // One byte can become several: CP437 byte 0x82 is é, which is C3 A9 in UTF-8.
      append_utf8(out, unicode_from_cp437(byte));
    }
  }
  return out;
}

int open_beneath(const std::string& path, int flags, mode_t mode) {
  const int root = root_fd();
  if (root < 0) return -ENOENT;
  const int fd = disk::current().openat_beneath(root, path.c_str(), flags | O_CLOEXEC, mode);
  // Other failures are the final answer, such as -EXDEV for an escape; the walk by hand is no
  // second try for them.
  if (fd != -ENOSYS) return fd;
  return open_by_hand(path, flags, mode);
}

int open(const Place& place, int flags, mode_t mode) {
  return open_beneath(place.path, flags, mode);
}

Place find(const dos::Name& name) {
  Place place;
  if (name.error != 0 || name.components.empty()) {
    place.error = error::path_file_access_error;
    return place;
  }
  if (root_fd() < 0) {
    place.error = error::path_not_found;
    return place;
  }
  int folder = open_beneath(".", O_PATH | O_DIRECTORY);
  if (folder < 0) {
    place.error = error_of(folder);
    return place;
  }
  disk::Disk& d = disk::current();
  std::string path;
  for (std::size_t i = 0; i + 1 < name.components.size(); ++i) {
    std::string entry;
    if (!match(folder, host_form(name.components[i]), entry)) {
      d.close(folder);
      place.error = error::path_not_found;
      return place;
    }
    path += entry;
    path += '/';
    // Opened from the root by the whole path, not from the current folder, so a link on the way
    // may climb with .. as long as it stays inside the root. The old folder is closed on success
    // and failure alike.
    const int next = open_beneath(path, O_PATH | O_DIRECTORY);
    d.close(folder);
    if (next < 0) {
      place.error = error_of(next);
      return place;
    }
    folder = next;
  }
  // From here the Place owns the descriptor, so the later steps need no close of their own, not
  // even when they set an error.
  place.folder_fd = folder;
  const std::string wanted = host_form(name.components.back());
  place.exists = match(folder, wanted, place.host_name);
  // A missing last component is no error, since the caller may want to create it: SUB and NEW.TXT
  // with an entry Sub give Sub/NEW.TXT and exists false.
  if (!place.exists) place.host_name = wanted;
  place.path = path + place.host_name;

  struct stat facts;
  if (place.exists &&
      d.fstatat(folder, place.host_name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(facts.st_mode)) {
    // O_PATH tests where the link leads without opening the target for reading or writing. A link
    // to nowhere gives 75 here, where error_of would have made it 76.
    const int target = open_beneath(place.path, O_PATH);
    if (target < 0) {
      place.error = error::path_file_access_error;  // leads outside the start folder, or nowhere
    } else {
      d.close(target);
    }
  }
  return place;
}

namespace testing {
void reset_root() {
  if (the_root >= 0) disk::current().close(the_root);
  // -1 is what makes root_fd() open the folder again; a descriptor it gave out earlier is dead
  // from here on.
  the_root = -1;
}
}  // namespace testing

}  // namespace owl::drive
