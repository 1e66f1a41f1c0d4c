// owlpatch: copies the game's executable under the name of a night mode and patches the copy
// so that the game generates night missions. One run: title and menu, mode dialogue with the
// working copy and the patch data, signature scan, outcome report.
#include <string>
#include <string_view>

#include "patcher/patch_data.h"
#include "patcher/program_info.h"
#include "patcher/scan.h"
#include "services/console/commands.h"
#include "services/console/console.h"
#include "services/drive/files.h"
#include "services/errors.h"
#include "services/pc_colours.h"
#include "services/program_options.h"
#include "services/text.h"

namespace {

using namespace owl;
using namespace owl::pc_colour;

const Text star_line = join_text({"  ", Text(77, '*'), " "});

// Lines 1 to 4 that every screen begins with: the title in white between green stars. The
// result screen's banner is set differently from the others: intended, the screen players know.
void show_banner(std::string_view stars_before, std::string_view title) {
  set_color(green);
  print_line("");
  print_line(star_line);
  print_text(stars_before);
  set_color(white);
  print_text(title);
  set_color(green);
  print_line("  ***** ");
  print_line(star_line);
}

void show_title_banner() {
  show_banner("  ***** ", "V Y R   P A T C H E R   F O R   N I G H T  M I S S I O N S  v1.1");
}

void show_result_banner() {
  show_banner("  *****", "     V Y R   P A T C H E R   F O R   N I G H T  M I S S I O N S  ");
}

// A prompt's highlighted key, in yellow between the white angle brackets around it.
void print_key(std::string_view key) {
  set_color(yellow);
  print_text(key);
  set_color(white);
}

// Whether the typed name is the working copy itself: one host file, or, while neither exists,
// one name on the drive. Copying it onto itself and erasing it would lose it.
bool names_working_copy(std::string_view typed_name, std::string_view working_copy) {
  const FileFacts typed = look_up(typed_name);
  const FileFacts copy = look_up(working_copy);
  if (same_file(typed, copy)) return true;
  return !typed.exists && !copy.exists && same_name(typed_name, working_copy);
}

// The copy command has just run: the working copy must be a separate file holding the typed
// file's bytes. The interpreter's outcome is not visible, so an older working copy that is
// byte for byte the typed file passes too: patching or erasing it loses nothing.
// The facts of the two open files compared are kept: the scan writes only through that file.
bool fresh_copy(std::string_view typed_name, std::string_view working_copy, FileFacts& checked) {
  FileFacts typed;
  return same_bytes(typed_name, working_copy, typed, checked) && checked.regular &&
         !same_file(typed, checked);
}

// A working copy left from before that is read-only: the copy could not replace it, and the
// scan could not write it.
bool read_only_copy(const FileFacts& checked) {
  return checked.exists && checked.read_only;
}

// What the run has found so far, for the scan, the outcome report and the erase after it.
struct Outcome {
  bool own_name = false;       // the typed name is the working copy: nothing is copied or erased
  bool other_run = false;      // another run holds the folder: nothing is copied or erased
  bool copy_ran = false;       // the copy command was run
  bool typed_missing = false;  // just before the copy, the host had no file of the typed name
  bool copy_made = false;      // a fresh copy of the typed file stands under the working name
  bool data_complete = false;  // NITE.FIL holds every field
  FileFacts copy_checked;      // the working copy's open file as the comparison checked it
  FileFacts copy_last;         // the working copy as this run left it: the only file it erases
  Text refused;                // the one line of a refusal with no why line after it
  bool scanned = false;        // the scan ran over the fresh copy
  ScanCounts counts;
  int common_places = 0;  // after a scan that found no signature: places of the common record

  // Exactly 16 records: a copy with more signatures fails too, intended, since the records fit
  // only the executable that holds 16.
  bool success() const {
    return copy_made && data_complete && counts.patch_count == kPatchSuccessCount;
  }
};

// Title screen and menu: the mode of the letter typed; Q ends the run, other keys are ignored.
const NightMode& title_and_menu() {
  clear_screen();
  show_title_banner();
  set_color(white);
  print_line("");
  print_line("");
  print_line(Text(79, ' '));
  print_text(" This utility patches the VYR main executable in order to       ");
  print_line(" generate night missions in both campaign and single mission modes.");
  print_line(Text(11, ' '));
  for (int i = 0; i < 5; ++i) print_line("");
  print_text(" Generate full night <");
  print_key("F");
  print_text(">, night/dawn <");
  print_key("W");
  print_text("> or dusk/night <");
  print_key("K");
  print_line("> campaign missions ?");
  print_line("");
  print_line("");
  print_text(" Type <");
  print_key("Q");
  print_line("> to quit the utility");

  for (;;) {
    const Text key = poll_key();
    if (key == "F" || key == "f") return night_mode("F");
    if (key == "W" || key == "w") return night_mode("W");
    if (key == "K" || key == "k") return night_mode("K");
    if (key == "Q" || key == "q") end_program();
  }
}

// Mode dialogue: the confirmation and the executable's name; just Enter ends the run.
Text mode_dialogue(const NightMode& mode) {
  clear_screen();
  show_title_banner();
  set_color(white);
  for (int i = 0; i < 4; ++i) print_line("");
  print_line(mode.confirmation_line);
  print_line("");
  print_line(mode.name_line);
  set_color(bright_white);
  print_line("");
  print_line("");
  print_text(" Type the accurate name of the VYR executable to be patched, ");
  print_line(" e.g. VYR.EXE and press Enter. ");
  const Text typed_name =
      input_line(" Just press Enter to quit the utility.                     Name ");
  print_line("");
  set_color(white);
  if (typed_name.empty()) end_program();
  print_line("");
  return typed_name;
}

// The end of the dialogue: the working copy made by the copy command, and the patch data
// looked at, unless the typed name is the working copy's own.
Outcome make_working_copy(const NightMode& mode, std::string_view typed_name) {
  Outcome outcome;
  outcome.own_name = names_working_copy(typed_name, mode.working_copy);
  if (outcome.own_name) return outcome;
  // Held to the end of the run: a second run's copy or erase would meet this run's working copy.
  outcome.other_run = !lock_start_folder();
  if (outcome.other_run) return outcome;
  // The copy would write over the patch data that the scan reads.
  if (leads_to(mode.working_copy, "NITE.FIL")) {
    outcome.refused = leads_to_line(mode.working_copy, "NITE.FIL");
    return outcome;
  }
  outcome.typed_missing = look_up(typed_name).missing;
  outcome.copy_ran = true;
  run_command(join_text({"COPY ", typed_name, mode.copy_ending}));
  print_line("");
  print_line(" Patching, please wait ...");
  outcome.copy_made = fresh_copy(typed_name, mode.working_copy, outcome.copy_checked);
  outcome.copy_last = outcome.copy_checked;
  outcome.data_complete = patch_data_complete();
  return outcome;
}

// Signature scan and patch of a fresh working copy, with the patch data read whole, through
// the very file the comparison checked; then the copy's facts as the scan left it.
void scan(const NightMode& mode, Outcome& outcome) {
  if (!outcome.refused.empty() || !outcome.data_complete) return;
  if (read_only_copy(outcome.copy_checked)) {
    outcome.refused = player_line::read_only(mode.working_copy);
    outcome.copy_made = false;  // a file left from before: not this run's to erase
    return;
  }
  if (!outcome.copy_made) return;
  PatchData data;
  outcome.data_complete = read_patch_data(mode, data);
  if (!outcome.data_complete) return;
  open_binary(mode.working_copy, 1);
  if (!unchanged_since(file_facts(1), outcome.copy_checked)) {
    close_all();
    outcome.refused = changed_line(mode.working_copy);
    return;
  }
  scan_and_patch(1, data.signature, data.mode_record, data.common_record, outcome.counts);
  outcome.scanned = true;
  // The result screen reports the copy as it is on the disk.
  sync_file(1);
  // No signature at all: a second pass tells an executable patched before from another file.
  if (outcome.counts.patch_count == 0) {
    outcome.common_places = count_record_places(1, data.common_record);
  }
  // Taken once the file is closed, when the host has set its times for the writes; by name,
  // as the erase looks, and only while the name still leads to the file written.
  const FileFacts written = file_facts(1);
  close_all();
  const FileFacts named = look_up(mode.working_copy);
  outcome.copy_last = same_file(named, written) ? named : FileFacts{};
}

// The one line under the failure lines that tells the player why: the folder searched for a
// missing file, else what the scan found. None where no copy command ran, or where the copy
// or the patch data failed: the interpreter's message or the line before said it.
Text why_it_failed(std::string_view typed_name, const Outcome& outcome) {
  if (!outcome.copy_ran || !outcome.refused.empty()) return {};
  if (breaks_name_rules(typed_name)) {
    return " Names are DOS names: at most 8 characters, a dot and 3 more, no blanks.";
  }
  if (outcome.typed_missing) return folder_searched_line();
  if (!outcome.scanned) return {};
  const int found = outcome.counts.patch_count;
  if (found == 0 && outcome.common_places >= kAlreadyPatchedPlaces) {
    return " It is already patched.";
  }
  if (found == 0) return " It holds none of the 16 places: not a VYR executable?";
  // One place is said as one; every other count in the one plural text a script matches.
  return found == 1 ? Text(" 1 place was found instead of 16: another version of VYR?")
                    : join_text({" ", std::to_string(found),
                                 " places were found instead of 16: another version of VYR?"});
}

// Outcome report, a key, and the erase of a failed working copy that this run made.
[[noreturn]] void outcome_report(const NightMode& mode, std::string_view typed_name,
                                 const Outcome& outcome) {
  // close_all is the one step here that does not itself stop at a pending break.
  check_break();
  close_all();
  const bool success = outcome.success();
  if (!success) set_run_status(1);
  clear_screen();
  show_result_banner();
  set_color(white);
  for (int i = 0; i < 5; ++i) print_line("");
  if (!success) {
    print_text(" The program encountered a problem while patching ");
    print_line(typed_name);
    print_line("");
    print_line(" The executable is maybe already patched or not present in the folder.");
    if (outcome.own_name) {
      print_line(" The name typed is the patched executable's own name.");
    } else if (outcome.other_run) {
      print_line(" Another run is changing files in this folder.");
    } else if (!outcome.refused.empty()) {
      print_line(outcome.refused);
    } else if (!outcome.data_complete) {
      print_line(" The patch data file NITE.FIL is missing or incomplete.");
    }
    if (const Text why = why_it_failed(typed_name, outcome); !why.empty()) print_line(why);
  } else {
    print_text(" ");
    print_text(typed_name);
    print_line(mode.success_line);
    print_line("");
    print_line("");
    print_text(" The unmodified executable is still available as ");
    print_line(typed_name);
    print_line("");
  }
  print_line("");
  print_line("");
  set_color(white);
  print_text(" Hit a <");
  print_key("key");
  print_line("> to quit the utility.");

  if (success) {
    while (poll_key().empty()) {
    }
    end_program();
  }
  // The end of input or a hang-up here erases as the key would, then ends the run.
  const KeyWait waited = wait_for_key_or_end();
  // A copy saved under the name meanwhile, by another program or the player, is someone's good
  // copy: only the very file this run made and left is erased.
  if (outcome.copy_made && still_the_file_made(mode.working_copy, outcome.copy_last, false)) {
    run_command(mode.erase_command);
  }
  end_if_wait_ended(waited);
  end_program();
}

constexpr ExitStatus statuses[] = {
    {"0", "patched, or quit without a change"},
    {"1", "the patch failed or was refused (a failed working copy is erased)"},
    {"2", "a command line it cannot take"},
    {"5 to 76", "the error number of a fatal report"},
};

constexpr ProgramTexts texts{
    "owlpatch",
    "Usage: owlpatch [--help | --version]\n",
    "Copies the game's executable under the name of a night mode and patches the copy, so\n"
    "that the game generates night missions. The dialogue asks for the mode (F full night,\n"
    "W night/dawn, K dusk/night) and the executable's name.\n"
    "\n"
    "Run it in the game's folder: that folder is its drive C:, and no file outside it is\n"
    "reached.\n",
    true,
    "Reads:   the executable whose name is typed (e.g. VYR.EXE), and NITE.FIL.\n"
    "Changes: only its working copy, NIGHTVYR.EXE, DAWNVYR.EXE or DUSKVYR.EXE, made by\n"
    "         copying the typed executable; the typed executable is never written.\n"
    "Undo:    delete the working copy.\n",
    statuses,
    true,
    {"Scripted run (keys from standard input: the mode, the name, then any key):", "fVYR.EXE\n\n",
     ""},
};

}  // namespace

int main(int argc, char** argv) {
  take_command_line(argc, argv, texts);
  start_program(kOwlpatch);
  // Nothing is open yet; close_all does not itself stop at a pending break.
  check_break();
  close_all();

  const NightMode& mode = title_and_menu();
  const Text typed_name = mode_dialogue(mode);
  Outcome outcome = make_working_copy(mode, typed_name);
  scan(mode, outcome);
  outcome_report(mode, typed_name, outcome);
}
