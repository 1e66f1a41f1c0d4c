#include "services/errors.h"

namespace owl {

int open_error(host::Fault fault) {
  if (fault == host::Fault::sharing) return error::permission_denied;  // a file open elsewhere
  if (fault == host::Fault::no_handles) return error::too_many_files;
  return fault == host::Fault::missing || fault == host::Fault::not_folder
             ? error::path_not_found
             : error::path_file_access_error;
}

int create_error(host::Fault fault) {
  // No space is the one fault that differs from an open: 67 here, 75 through open_error, 61 in
  // transfer_error.
  return fault == host::Fault::no_space ? error::too_many_files : open_error(fault);
}

int transfer_error(host::Fault fault) {
  switch (fault) {
    case host::Fault::no_space:
    case host::Fault::too_large:
      return error::disk_full;
    case host::Fault::io:
      return error::device_io_error;
    // A file held elsewhere gives 70 in a transfer too, as at an open.
    case host::Fault::sharing:
      return error::permission_denied;
    default:
      return error::path_file_access_error;
  }
}

// The views point at string literals, so a caller may keep them for the whole run.
std::string_view error_message(int number) {
  switch (number) {
    case error::illegal_function_call:
      return "Illegal function call";
    case error::out_of_memory:
      return "Out of memory";
    case error::device_timeout:
      return "Device timeout";
    case error::device_fault:
      return "Device fault";
    case error::out_of_paper:
      return "Out of paper";
    case error::bad_file_name_or_number:
      return "Bad file name or number";
    case error::file_already_open:
      return "File already open";
    case error::device_io_error:
      return "Device I/O error";
    case error::disk_full:
      return "Disk full";
    case error::input_past_end:
      return "Input past end of file";
    case error::bad_record_number:
      return "Bad record number";
    case error::bad_file_name:
      return "Bad file name";
    case error::too_many_files:
      return "Too many files";
    case error::device_unavailable:
      return "Device unavailable";
    case error::permission_denied:
      return "Permission denied";
    case error::disk_not_ready:
      return "Disk not ready";
    case error::disk_media_error:
      return "Disk-media error";
    case error::path_file_access_error:
      return "Path/File access error";
    case error::path_not_found:
      return "Path not found";
    // Any number without a case, 0 included, ends here, so the text is never empty.
    default:
      return "Unprintable error";
  }
}

namespace player_line {

std::string for_fault(host::Fault fault, std::string_view name) {
  switch (fault) {
    case host::Fault::no_handles:
      return " Too many files are open.";
    case host::Fault::no_space:
    case host::Fault::too_large:  // the size limit: to the player, as to DOS, a full disk
      return " The disk is full.";
    case host::Fault::sharing:  // the game, still running, keeps its files to itself
      return " " + std::string(name) +
             " is in use by another program: close the game and try again.";
    default:
      return {};
  }
}

std::string read_only(std::string_view name) {
  return " " + std::string(name) + " is read-only.";
}

}  // namespace player_line

}  // namespace owl
