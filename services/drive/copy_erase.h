// The copy and the erase of files on the virtual drive C:, by parsed DOS names, for a command
// interpreter: each says how it ended, and the interpreter words it.
#pragma once

#include "services/drive/dos_name.h"

namespace owl::drive {

// How a copy or an erase ended: done, or the one reason it did nothing.
enum class Outcome {
  done,
  missing,             // the source (of an erase: the name) is not there, or is no regular file
  in_use,              // another program holds the source (of an erase: the name)
  destination_in_use,  // another program holds the destination
  too_many_files,      // the process or the system has no more open files to give
  path_missing,        // a folder on the destination's way is missing
  onto_itself,         // the source and the destination are one file
  folder,              // the destination (of an erase: the name) is a folder
  denied,  // read-only, no file to replace or erase, a link leading out, or the host's no
  full,    // the disk is full
  failed,  // the bytes could not be moved (a device failure)
};

// Copies the source file over the destination in constant memory, holes kept: into a
// temporary file beside the destination (anonymous where the host allows it), with the
// source's modification time and permission bits (plus write for the owner, less the umask),
// synced, renamed over the destination only when complete, then the folder synced; removed on
// any failure that can be caught. A destination that is a link staying inside the start folder
// keeps the link: the file it names is replaced.
Outcome copy(const dos::Name& source, const dos::Name& destination);

// Erases the named file or link (the link itself); a folder, a read-only file, a pipe or a
// device is never erased.
Outcome erase(const dos::Name& name);

}  // namespace owl::drive
