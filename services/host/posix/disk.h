// The POSIX host's disk: the host seam's Disk over openat2 (or a walk by hand where the host
// lacks it), beneath the folder where the program started.
#pragma once

#include <sys/types.h>

#include <string>

#include "services/host/host.h"

namespace owl::host::posix {

class PosixDisk final : public Disk {
 public:
  Fault list(const std::string& folder, std::vector<std::string>& names) override;
  Fault entry_facts(const std::string& path, Facts& facts) override;
  Fault facts(const std::string& path, Facts& facts) override;
  // Always the walk by hand: openat2 opens, but does not say what it passed through.
  Fault resolve_beneath(const std::string& path, std::string& resolved) override;
  Fault create(const std::string& path) override;
  Fault open(const std::string& path, Access access, Handle& file) override;
  Fault facts_of(Handle file, Facts& facts) override;
  Fault read_at(Handle file, std::uint64_t offset, void* buffer, std::size_t count,
                std::size_t& done) override;
  Fault write_at(Handle file, std::uint64_t offset, const void* buffer, std::size_t count,
                 std::size_t& done) override;
  Fault sync(Handle file) override;
  Fault sync_data(Handle file) override;
  Fault sync_entry(const std::string& path) override;
  Fault close(Handle file) override;
  Fault remove(const std::string& path) override;
  CopyResult replace_with_copy(Handle source, const std::string& destination, CopyWay way) override;
  // flock on a descriptor of its own: an fcntl lock would be dropped by any close of the
  // folder, and flock's is never shared with a child (close-on-exec).
  Fault lock_start_folder() override;
  void unlock_start_folder() override;
  Fault start_folder_path(std::string& path) override;

 private:
  Fault facts_of_path(const std::string& path, Facts& facts);
};

// The start folder, opened once (linux_only::path_only | O_DIRECTORY) and kept for the run; -errno
// if none.
int start_folder();

// Opens the path beneath the start folder (links followed only while they stay inside;
// O_CLOEXEC always added): openat2 where the host has it, else the walk by hand. The
// descriptor, or -errno (EXDEV or ELOOP for an escape).
int open_beneath(const std::string& path, int flags, mode_t mode = 0);

// Makes the entries of the folder durable (a name made or replaced in it survives a crash),
// given any descriptor of it: through one opened for reading, since one opened only as a path
// cannot be synced. 0 or -errno.
int sync_folder(int folder);

// Copies all of in to the same offsets of out, leaving out's holes where in has them: shared
// extents or a copy in the kernel where the host has them, else (and always for buffered)
// through a buffer of 1 MiB. Returns 0, or the errno of the failed transfer.
int copy_bytes(int in, int out, CopyWay way = CopyWay::best);

// A write past the size limit must come back as EFBIG (then "Disk full"), not end the
// process by the signal; done once, before the first file is opened or made.
void ignore_file_size_signal();

}  // namespace owl::host::posix
