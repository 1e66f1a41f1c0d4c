// owlpatch: copies the game's executable under the name of a night mode and patches the copy
// so that the game generates night missions. One run: title and menu, mode dialogue with the
// working copy and the patch data, signature scan, outcome report.
#include <string_view>

#include "patcher/patch_data.h"
#include "patcher/scan.h"
#include "services/commands.h"
#include "services/console.h"
#include "services/files.h"
#include "services/program_options.h"
#include "services/text.h"

namespace {

using namespace owl;

const Text star_line = join_text({"  ", Text(77, '*'), " "});

void show_banner() {
  set_color(2);
  print_line("");
  print_line(star_line);
  print_text("  ***** ");
  set_color(7);
  print_text("V Y R   P A T C H E R   F O R   N I G H T  M I S S I O N S  v1.1");
  set_color(2);
  print_line("  ***** ");
  print_line(star_line);
}

void show_result_banner() {
  set_color(2);
  print_line("");
  print_line(star_line);
  print_text("  *****");
  set_color(7);
  print_text("     V Y R   P A T C H E R   F O R   N I G H T  M I S S I O N S  ");
  set_color(2);
  print_line("  ***** ");
  print_line(star_line);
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
// The facts of the copy that passed are kept: only that host file is ever erased.
bool fresh_copy(std::string_view typed_name, std::string_view working_copy, FileFacts& checked) {
  const FileFacts typed = look_up(typed_name);
  checked = look_up(working_copy);
  return checked.exists && checked.regular && !same_file(typed, checked) &&
         same_bytes(typed_name, working_copy);
}

// Checked before NITE.FIL is opened, since opening a missing file creates it.
bool patch_data_complete() {
  const FileFacts data = look_up("NITE.FIL");
  return data.exists && data.regular && data.size >= kPatchDataMinSize;
}

// The erase after a failure: the working copy must still be the file this run copied and
// checked; a copy that another run made meanwhile under the name is someone's good copy.
bool still_the_copy_made(std::string_view working_copy, const FileFacts& checked) {
  return same_file(look_up(working_copy), checked);
}

constexpr ProgramInfo kProgram{"owlpatch", "OWLPATCH", true, BreakScope::every_step};

constexpr ProgramTexts kTexts{
    "owlpatch",
    "Usage: owlpatch [--help | --version]\n",
    "Copies the game's executable under the name of a night mode and patches the copy, so\n"
    "that the game generates night missions. The dialogue asks for the mode (F full night,\n"
    "W night/dawn, K dusk/night) and the executable's name.\n"
    "\n"
    "Run it in the game's folder: that folder is its drive C:, and no file outside it is\n"
    "reached. It runs the command interpreter owlcmd from its own folder (or COMSPEC).\n"
    "\n"
    "Reads:   the executable whose name is typed (e.g. VYR.EXE), and NITE.FIL.\n"
    "Changes: only its working copy, NIGHTVYR.EXE, DAWNVYR.EXE or DUSKVYR.EXE, made by\n"
    "         copying the typed executable; the typed executable is never written.\n"
    "Undo:    delete the working copy.\n"
    "\n"
    "Exit status:\n"
    "  0        patched, or quit without a change\n"
    "  1        the patch failed or was refused (a failed working copy is erased)\n"
    "  2        a command line it cannot take\n"
    "  5 to 76  the error number of a fatal report\n"
    "  130      stopped by Ctrl+C; 128+N stopped by signal N\n"
    "\n"
    "Scripted run (keys from standard input: the mode, the name, then any key):\n"
    "  printf 'fVYR.EXE\\n\\n' | owlpatch\n",
};

}  // namespace

int main(int argc, char** argv) {
  take_command_line(argc, argv, kTexts);
  start_program(kProgram);

  // The run state.
  Text key_text;
  Text mode_letter;
  Text current_name;
  Text typed_name;
  Text copy_command;
  PatchData data;
  FileFacts copy_checked;  // the working copy as it was checked after the copy command
  ScanCounts counts;
  bool own_name = false;       // the typed name is the working copy: nothing is copied or erased
  bool copy_made = false;      // a fresh copy of the typed file stands under the working name
  bool data_complete = false;  // NITE.FIL holds every field
  check_break();
  close_all();

  // Title screen and menu.
  check_break();
  clear_screen();
  show_banner();
  check_break();
  set_color(7);
  print_line("");
  print_line("");
  print_line(Text(79, ' '));
  print_text(" This utility patches the VYR main executable in order to       ");
  print_line(" generate night missions in both campaign and single mission modes.");
  print_line(Text(11, ' '));
  for (int i = 0; i < 5; ++i) print_line("");
  check_break();
  print_text(" Generate full night <");
  set_color(14);
  print_text("F");
  set_color(7);
  print_text(">, night/dawn <");
  set_color(14);
  print_text("W");
  set_color(7);
  print_text("> or dusk/night <");
  set_color(14);
  print_text("K");
  set_color(7);
  print_line("> campaign missions ?");
  print_line("");
  print_line("");
  check_break();
  print_text(" Type <");
  set_color(14);
  print_text("Q");
  set_color(7);
  print_line("> to quit the utility");

  key_text = "";
  while (mode_letter.empty()) {
    check_break();
    key_text = poll_key();
    if (key_text == "F" || key_text == "f") mode_letter = "F";
    if (key_text == "W" || key_text == "w") mode_letter = "W";
    if (key_text == "K" || key_text == "k") mode_letter = "K";
    if (key_text == "Q" || key_text == "q") end_program();
  }
  const NightMode& mode = night_mode(mode_letter);

  // Mode dialogue: confirmation, the executable's name, the working copy, the patch data.
  check_break();
  clear_screen();
  show_banner();
  check_break();
  set_color(7);
  for (int i = 0; i < 4; ++i) print_line("");
  print_line(mode.confirmation_line);
  print_line("");
  print_line(mode.name_line);
  check_break();
  set_color(15);
  print_line("");
  print_line("");
  print_text(" Type the accurate name of the VYR executable to be patched, ");
  print_line(" e.g. VYR.EXE and press Enter. ");
  check_break();
  current_name = input_line(" Just press Enter to quit the utility.                     Name ");
  check_break();
  print_line("");
  set_color(7);
  if (current_name.empty()) end_program();
  check_break();
  print_line("");
  typed_name = current_name;
  copy_command = join_text({"COPY ", typed_name, mode.copy_ending});

  check_break();
  own_name = names_working_copy(typed_name, mode.working_copy);
  if (!own_name) {
    run_command(copy_command);
    check_break();
    current_name = mode.working_copy;
    print_line("");
    print_line(" Patching, please wait ...");
    check_break();
    copy_made = fresh_copy(typed_name, current_name, copy_checked);
    data_complete = patch_data_complete();
  }

  if (copy_made && data_complete) {
    data_complete = read_patch_data(mode, data);
  }
  if (copy_made && data_complete) {
    check_break();
    open_binary(current_name, 1);

    // Signature scan and patch.
    scan_and_patch(1, data.signature, data.mode_record, data.common_record, counts);
    // The result screen reports the copy as it is on the disk.
    sync_file(1);
  }

  // Outcome report.
  check_break();
  close_all();
  const bool success = copy_made && data_complete && counts.patch_count == kPatchSuccessCount;
  if (!success) set_run_status(1);
  check_break();
  clear_screen();
  show_result_banner();
  check_break();
  set_color(7);
  for (int i = 0; i < 5; ++i) print_line("");
  check_break();
  if (!success) {
    print_text(" The program encountered a problem while patching ");
    print_line(typed_name);
    print_line("");
    print_line(" The executable is maybe already patched or not present in the folder.");
    if (own_name) {
      print_line(" The name typed is the patched executable's own name.");
    }
    if (!own_name && !data_complete) {
      print_line(" The patch data file NITE.FIL is missing or incomplete.");
    }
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
  check_break();
  print_line("");
  print_line("");
  set_color(7);
  print_text(" Hit a <");
  set_color(14);
  print_text("key");
  set_color(7);
  print_line("> to quit the utility.");

  key_text = "";
  while (key_text.empty()) {
    check_break();
    key_text = poll_key();
  }
  check_break();
  // Only a working copy that this run made is erased.
  if (!success && copy_made && still_the_copy_made(mode.working_copy, copy_checked)) {
    run_command(mode.erase_command);
  }
  end_program();
}
