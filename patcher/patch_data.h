// What differs between the three night modes: texts, names and where the mode record stands
// in NITE.FIL.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "services/text.h"

namespace owl {

struct NightMode {
  std::string_view letter;             // "F", "W" or "K"
  std::string_view confirmation_line;  // first line of the confirmation screen
  std::string_view name_line;          // names the patched executable
  std::string_view copy_ending;        // a blank and the working copy's name
  std::string_view working_copy;       // the patched executable's name
  std::int32_t mode_record_at;         // position of the mode record in NITE.FIL
  std::string_view success_line;       // follows a blank and the typed name
  std::string_view erase_command;      // removes a failed working copy
};

inline constexpr NightMode kNightModes[] = {
    {"F", " You are about to create a new VYR exe for full night campaign missions",
     " The patched executable will be named as NIGHTVYR.EXE.", " NIGHTVYR.EXE", "NIGHTVYR.EXE", 33,
     " has been successfully patched for full night missions as NIGHTVYR.EXE",
     "ERASE NIGHTVYR.EXE"},
    {"W", " You are about to create a new VYR exe for night/dawn campaign missions",
     " The patched executable will be named as DAWNVYR.EXE.", " DAWNVYR.EXE", "DAWNVYR.EXE", 97,
     " has been successfully patched for night/dawn missions as DAWNVYR.EXE", "ERASE DAWNVYR.EXE"},
    {"K", " You are about to create a new VYR exe for dusk/night campaign missions",
     " The patched executable will be named as DUSKVYR.EXE.", " DUSKVYR.EXE", "DUSKVYR.EXE", 65,
     " has been successfully patched for dusk/night missions as DUSKVYR.EXE", "ERASE DUSKVYR.EXE"},
};

// The mode of a mode letter ("F", "W" or "K"); any other text ends the run with error 5.
const NightMode& night_mode(std::string_view letter);

// Where the signature and the common record stand in NITE.FIL, and the size a file needs to
// hold every field.
inline constexpr std::int32_t kCommonRecordAt = 40;
inline constexpr std::uint64_t kPatchDataMinSize = 100;

// What the scan needs from NITE.FIL.
struct PatchData {
  std::array<int, 4> signature{};
  Text mode_record;
  Text common_record;
};

// Whether NITE.FIL is a regular file of at least kPatchDataMinSize bytes, looked at without
// opening it (opening a missing file creates it).
bool patch_data_complete();

// Reads the signature and the mode's records from NITE.FIL (file 2), opening it twice: once
// for the signature, once for the records. Each open is checked on the open file itself: when
// it is not a regular file of at least kPatchDataMinSize bytes, nothing stays open, an empty
// file that the open created is removed again, and false is returned. No file stays open.
bool read_patch_data(const NightMode& mode, PatchData& data);

// The patch succeeded when exactly this many records were written.
inline constexpr int kPatchSuccessCount = 16;

// A copy in which the scan found no signature but that holds the common record at this many
// places or more was patched before: a patch leaves it at 15 of its 16 places.
inline constexpr int kAlreadyPatchedPlaces = 15;

}  // namespace owl
