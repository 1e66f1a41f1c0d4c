// What the owlpatch tests share: demo folders, runs in a pipe and in a terminal, the expected
// screens and the patch a correct run makes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "services/pc_colours.h"
#include "tests/support/launch.h"
#include "tests/support/pty_screen.h"
#include "tests/support/reference_scan.h"
#include "tests/support/screen_expect.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_paths.h"

namespace owl::patcher_test {

namespace fs = std::filesystem;
using testing::PtyScreen;

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Runs a program with arguments in a folder; its exit status (128 + signal when killed).
inline int run_program(const std::vector<std::string>& argv, const fs::path& cwd,
                       const fs::path& input = "/dev/null", const fs::path& output = "/dev/null") {
  testing::Launch launch;
  launch.argv = argv;
  launch.cwd = cwd;
  launch.input_file = input;
  launch.output_file = output;
  launch.errors = testing::Errors::inherited;
  return testing::run(launch).status;
}

// A demo folder as owldemo makes it, inside the temporary folder.
inline fs::path demo_folder(const TempFolder& temp, const std::string& name = "demo") {
  const fs::path folder = temp / name;
  EXPECT_EQ(run_program({testing::bin_path("owldemo"), "owlpatch", folder.string()}, temp.path()),
            0);
  return folder;
}

struct StreamRun {
  std::string output;
  int status = -1;
};

// owlpatch with the input bytes on its standard input and its output in a file.
inline StreamRun run_stream(const fs::path& cwd, std::string_view input) {
  const TempFolder io;
  write_file(io / "in", input);
  StreamRun run;
  run.status = run_program({testing::bin_path("owlpatch")}, cwd, io / "in", io / "out");
  run.output = read_file(io / "out");
  return run;
}

inline PtyScreen::Options terminal(const fs::path& cwd) {
  PtyScreen::Options options;
  options.argv = {testing::bin_path("owlpatch")};
  options.cwd = cwd.string();
  return options;
}

inline constexpr const char* kHitAKey = " Hit a <key> to quit the utility.";

// From owlpatch's title screen: chooses the mode and types the name; true when the result
// screen is up.
inline bool run_to_result(PtyScreen& screen, char key, const std::string& name) {
  if (!screen.wait_for_text("Type <Q>")) return false;
  screen.type(std::string(1, key));
  if (!screen.wait_for_text("Name ?")) return false;
  screen.type(name + "\r");
  return screen.wait_for_text(kHitAKey);
}

inline const std::string kStarLine = "  " + std::string(77, '*') + " ";
inline const std::string kBanner =
    "  ***** V Y R   P A T C H E R   F O R   N I G H T  M I S S I O N S  v1.1  ***** ";
inline const std::string kResultBanner =
    "  *****     V Y R   P A T C H E R   F O R   N I G H T  M I S S I O N S    ***** ";

// Rows 1..19 of the title screen.
inline std::vector<std::string> title_rows() {
  return {"",
          kStarLine,
          kBanner,
          kStarLine,
          "",
          "",
          std::string(79, ' '),
          " This utility patches the VYR main executable in order to       ",
          " generate night missions in both campaign and single mission modes.",
          std::string(11, ' '),
          "",
          "",
          "",
          "",
          "",
          " Generate full night <F>, night/dawn <W> or dusk/night <K> campaign missions ?",
          "",
          "",
          " Type <Q> to quit the utility"};
}

struct Mode {
  char key;  // the key typed at the menu
  const char* working_copy;
  const char* words;  // "full night", ...
  std::int32_t mode_record_at;
};
inline constexpr Mode kModes[] = {
    {'F', "NIGHTVYR.EXE", "full night", 33},
    {'w', "DAWNVYR.EXE", "night/dawn", 97},
    {'k', "DUSKVYR.EXE", "dusk/night", 65},
};

inline std::vector<std::string> confirmation_rows(const Mode& mode) {
  return {"",
          kStarLine,
          kBanner,
          kStarLine,
          "",
          "",
          "",
          "",
          std::string(" You are about to create a new VYR exe for ") + mode.words +
              " campaign missions",
          "",
          std::string(" The patched executable will be named as ") + mode.working_copy + ".",
          "",
          "",
          " Type the accurate name of the VYR executable to be patched,",
          " e.g. VYR.EXE and press Enter.",
          " Just press Enter to quit the utility.                     Name ?"};
}

using testing::expect_blank_from;
using testing::expect_colour;
using testing::expect_rows;
using testing::padded;
using namespace pc_colour;

inline void expect_banner_colours(const PtyScreen& screen, bool result_variant) {
  expect_colour(screen, 2, 1, 80, green);
  expect_colour(screen, 3, 1, result_variant ? 7 : 8, green);
  expect_colour(screen, 3, result_variant ? 8 : 9, 72, white);
  expect_colour(screen, 3, 73, 80, green);
  expect_colour(screen, 4, 1, 80, green);
}

// The bytes a correct scan leaves, with the records of NITE.FIL's bytes for the mode.
inline std::string patched(std::string file, const std::string& patch_data,
                           std::int32_t mode_record_at) {
  const auto field = [&](std::size_t position) {
    std::string bytes = patch_data.substr(std::min(position - 1, patch_data.size()), 4);
    bytes.resize(4, '\0');
    return bytes;
  };
  reference::scan(file, field(1), field(static_cast<std::size_t>(mode_record_at)), field(40));
  return file;
}

// The names of the files in a folder, sorted.
inline std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Patch data and an executable where every position matches: the common record leaves a "B"
// behind and the signature goes on at the next position, so the scan writes a record at each
// of its 1,500,000 positions and the copy shows how far it got.
inline void write_every_position_matches(const fs::path& folder) {
  std::string data(128, '\0');
  data.replace(0, 4, "AAAA");
  data.replace(32, 4, "MAAA");
  data.replace(39, 4, "BAAA");
  write_file(folder / "NITE.FIL", data);
  write_file(folder / "VYR.EXE", std::string(1'500'003, 'A'));
}

// The working copy of a night scan over write_every_position_matches stopped at some point,
// which may be before the first record or after the last: patched from its start up to a
// record and untouched after it. (The scan holds its records in the read window until the
// file is closed, so a stop cannot be timed into the middle of it from outside.)
inline void expect_patched_up_to_some_point(const std::string& copy) {
  ASSERT_EQ(copy.size(), 1'500'003u);
  const std::size_t done = copy.find('A');
  ASSERT_NE(done, std::string::npos);
  EXPECT_LE(done, 1'500'000u);
  std::string expected = std::string(done, 'B') + std::string(copy.size() - done, 'A');
  if (done >= 10) expected[9] = 'M';
  EXPECT_TRUE(copy == expected) << "the copy is not patched from its start up to one point";
}

inline const std::string kMaybeLine =
    " The executable is maybe already patched or not present in the folder.";
inline const std::string kFolderSearched = " The folder searched is ";

// The folder line of a start folder on Linux, where its path is short enough to stand whole.
inline std::string folder_line(const fs::path& folder) {
  return kFolderSearched + fs::canonical(folder).string() + ".";
}

// A failed patch of the demo folder's executable, made into the typed file, and the line that
// says why.
struct WhyCase {
  const char* what;
  std::string typed;
  std::function<void(const fs::path&)> prepare;  // in the demo folder, before the run
  std::string why;                               // empty: the folder searched
};

inline std::vector<WhyCase> why_cases() {
  const auto signature = [](const fs::path& f) { return read_file(f / "NITE.FIL").substr(0, 4); };
  return {
      {"the typed file is missing", "NONE.EXE", [](const fs::path&) {}, ""},
      {"missing in a folder: the start folder is named", "SUB\\VYR.EXE",
       [](const fs::path& f) { fs::create_directory(f / "SUB"); }, ""},
      {"a copy patched before", "PATCHED.EXE",
       [](const fs::path& f) {
         write_file(f / "PATCHED.EXE",
                    patched(read_file(f / "VYR.EXE"), read_file(f / "NITE.FIL"), 33));
       },
       " It is already patched."},
      {"one signature spoiled: 15 places", "OLD.EXE",
       [signature](const fs::path& f) {
         std::string exe = read_file(f / "VYR.EXE");
         exe[exe.find(signature(f))] ^= 0x01;
         write_file(f / "OLD.EXE", exe);
       },
       " 15 places were found instead of 16: another version of VYR?"},
      {"one signature left: 1 place", "ONE.EXE",
       [signature](const fs::path& f) {
         std::string exe = read_file(f / "VYR.EXE");
         const std::string sought = signature(f);
         for (std::size_t at = exe.find(sought);
              (at = exe.find(sought, at + 1)) != std::string::npos;) {
           exe[at] ^= 0x01;
         }
         write_file(f / "ONE.EXE", exe);
       },
       " 1 place was found instead of 16: another version of VYR?"},
      {"one signature more: 17 places", "NEW.EXE",
       [signature](const fs::path& f) {
         std::string exe = read_file(f / "VYR.EXE");
         exe.replace(1'450'000 - 1, 4, signature(f));
         write_file(f / "NEW.EXE", exe);
       },
       " 17 places were found instead of 16: another version of VYR?"},
      {"no signature and no common record", "OTHER.EXE",
       [](const fs::path& f) { write_file(f / "OTHER.EXE", "no signature in here"); },
       " It holds none of the 16 places: not a VYR executable?"},
  };
}

}  // namespace owl::patcher_test
