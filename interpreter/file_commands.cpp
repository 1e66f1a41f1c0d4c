#include "interpreter/file_commands.h"

#include <string>

#include "services/drive/copy_erase.h"

namespace owl {
namespace {

constexpr const char* copied_none = "        0 file(s) copied";
constexpr const char* copied_one = "        1 file(s) copied";
constexpr const char* no_more_files = "Too many open files";
constexpr const char* denied = "Access denied";

Outcome report(bool done, std::string line, bool count_line) {
  Outcome outcome;
  outcome.done = done;
  if (!line.empty()) outcome.lines.push_back(std::move(line));
  if (count_line) outcome.lines.emplace_back(done ? copied_one : copied_none);
  return outcome;
}

std::string copy_line(drive::Outcome outcome, std::string_view source,
                      std::string_view destination) {
  switch (outcome) {
    case drive::Outcome::done:
      return "";
    case drive::Outcome::missing:
      return "File not found - " + std::string(source);
    case drive::Outcome::in_use:  // a file in use is never reported as missing
      return "Sharing violation - " + std::string(source);
    case drive::Outcome::destination_in_use:  // held by another program: nothing replaced
      return "Sharing violation - " + std::string(destination);
    case drive::Outcome::too_many_files:
      return no_more_files;
    case drive::Outcome::path_missing:
      return "Path not found - " + std::string(destination);
    case drive::Outcome::onto_itself:
      return "File cannot be copied onto itself";
    case drive::Outcome::folder:
      return "Destination is a directory - " + std::string(destination);
    case drive::Outcome::full:
      return "Insufficient disk space";
    case drive::Outcome::failed:
      return "Copy failed - " + std::string(source);
    case drive::Outcome::denied:
      break;
  }
  return denied;
}

std::string erase_line(drive::Outcome outcome, std::string_view typed) {
  switch (outcome) {
    case drive::Outcome::done:
      return "";
    case drive::Outcome::missing:
      return "File not found";
    case drive::Outcome::too_many_files:
      return no_more_files;
    case drive::Outcome::folder:
      return "Cannot erase a directory - " + std::string(typed);
    case drive::Outcome::in_use:  // a file in use is there: never reported as missing
      return "Sharing violation - " + std::string(typed);
    default:
      return denied;
  }
}

}  // namespace

Outcome copy_file(const dos::Name& source, std::string_view source_typed,
                  const dos::Name& destination, std::string_view destination_typed) {
  const drive::Outcome outcome = drive::copy(source, destination);
  return report(outcome == drive::Outcome::done,
                copy_line(outcome, source_typed, destination_typed), true);
}

Outcome erase_file(const dos::Name& name, std::string_view typed) {
  const drive::Outcome outcome = drive::erase(name);
  return report(outcome == drive::Outcome::done, erase_line(outcome, typed), false);
}

}  // namespace owl
