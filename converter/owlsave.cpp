// owlsave: turns one career file into a career file whose missions are flown at night, after a
// backup copy whose name begins with "K". One pass: title and name, presence test (a missing
// file goes back to the title), backup, night block.
#include <string_view>

#include "converter/hex_value.h"
#include "converter/night_block.h"
#include "converter/program_info.h"
#include "services/console/commands.h"
#include "services/console/console.h"
#include "services/drive/files.h"
#include "services/pc_colours.h"
#include "services/program_options.h"
#include "services/text.h"

namespace {

using namespace owl;
using namespace owl::pc_colour;

constexpr std::string_view stars =
    " ****************************************************************************";
constexpr std::string_view purpose =
    "  This utility turns any career file into a career file with night missions";

// Lines 1 to 4, the banner that every screen begins with.
void show_banner() {
  clear_screen();
  print_line("");
  set_color(green);
  print_line(stars);
  set_color(white);
  print_line(purpose);
  set_color(green);
  print_line(stars);
}

// Lines 1 to 7 that every screen after the title screen begins with.
void show_heading() {
  show_banner();
  set_color(white);
  print_line("");
  print_line("");
  print_line("");
}

// Line 8 of a result screen: the career file's name in yellow inside a red sentence.
void show_career_line(std::string_view name, std::string_view outcome) {
  set_color(red);
  print_text(" The Career file ");
  set_color(yellow);
  print_text(name);
  set_color(red);
  print_line(outcome);
  set_color(white);
  print_line(" ");
}

void wait_for_key() {
  while (poll_key().empty()) {
  }
}

// Ends a run that left the career file as it was: the screen that says why, a key, status 1.
[[noreturn]] void refuse(std::string_view name, std::string_view reason) {
  show_heading();
  show_career_line(name, " has not been modified");
  print_line(reason);
  for (int line = 11; line <= 14; ++line) print_line("");
  print_line(" Type a key to quit this utility");
  wait_for_key();
  set_run_status(1);
  end_program();
}

// A career file that was converted before (it holds this run's block, or its backup shows
// that only the block's bytes changed, whatever template wrote them): a copy now would put a
// converted file in the place of the only original.
bool already_converted(std::string_view name, std::string_view backup,
                       std::string_view night_template) {
  if (holds_night_block(name, night_template)) return true;
  return holds_at_least(backup, 0) && backup_explains_block(name, backup);
}

// Test builds make a variant without this sync, to show that the crash-state test catches its
// absence; the program that users get always makes it.
#ifdef OWL_TEST_ONLY_LEAVE_OUT_BACKUP_SYNC
constexpr bool sync_backup = false;
#else
constexpr bool sync_backup = true;
#endif

// The career file is written only once the backup is durable, its original bytes and its name
// in the folder, whatever interpreter made the copy: one that syncs nothing leaves both to us.
// The copy as it was compared (checked) is the file synced; any other is not the backup.
bool make_durable(std::string_view backup, const FileFacts& checked) {
  close_all();
  open_binary(backup, 9);
  if (!unchanged_since(file_facts(9), checked)) {
    close_all();
    return false;
  }
  if (sync_backup) sync_file_and_entry(9);
  close_all();
  return true;
}

constexpr ExitStatus statuses[] = {
    {"0", "converted, or quit without a change"},
    {"1", "refused; the career file is as it was"},
    {"2", "a command line it cannot take"},
    {"5 to 76", "the error number of a fatal report"},
};

constexpr ProgramTexts texts{
    "owlsave",
    "Usage: owlsave [--help | --version]\n",
    "Turns a career file into a career file whose missions are flown at night, after a backup\n"
    "copy whose name begins with 'K'. The dialogue asks for the career file's name.\n"
    "\n"
    "Run it in the game's folder: that folder is its drive C:, and no file outside it is\n"
    "reached.\n",
    true,
    "Reads:   the career file whose name is typed (e.g. Career04.sve), and NIGHT.fil.\n"
    "Changes: the career file (8 bytes of it), after copying it to its backup (Kareer04.sve\n"
    "         for Career04.sve). A career file that already holds the night block is refused\n"
    "         before anything is copied, so the backup always holds the original.\n"
    "Undo:    delete Career04.sve and rename Kareer04.sve as Career04.sve; to keep the backup,\n"
    "         copy it back instead (cp Kareer04.sve Career04.sve; on Windows copy Kareer04.sve\n"
    "         Career04.sve).\n",
    statuses,
    true,
    {"Scripted run (keys from standard input: the name, then any key):", "Career04.sve\n\n", ""},
};

// Title screen: the career file's name as typed; just Enter ends the run.
Text title_and_name() {
  show_banner();
  set_color(red);
  print_line("");
  print_line(" Known bug : the dates displayed during missions are in a 'futuristic' format !");
  print_line("");
  set_color(white);
  print_line(" ");
  print_line("");
  print_line("");
  print_line(" Note : A backup copy whose name begins with 'K' will be created.");
  print_line("        e.g. the backup copy of Career04.sve will be named as Kareer04.sve.");
  print_line("        If you want to recover the original file, delete Career04.sve");
  print_line("        and rename Kareer04.sve as Career04.sve.");
  print_line("");
  print_line(" Type the accurate name of the file you want to convert");
  print_line(" e.g. type Career04.sve (type only CareerXX.sve for an ZUNT40 career)");
  print_line(" and press the Enter key.");
  print_line("");
  print_line(" Just press the Enter key to quit the utility.            ");
  print_line("");
  print_line("");
  const Text name = input_line(" Name ");
  if (name.empty()) end_program();
  return name;
}

// What the presence test found: whether the career file counts as present, and the facts of
// the empty file that its open created where none was.
struct Presence {
  bool found = false;
  FileFacts created;
};

// Presence test. Opening a missing file creates it empty; the open says so, and the facts of
// that open file are kept, so that only that file is erased afterwards.
Presence presence_test(std::string_view name) {
  int looked_up = 0;
  close_all();
  open_binary(name, 8);
  const FileFacts created = created_by_its_open(8) ? file_facts(8) : FileFacts{};
  // The first byte goes through its hex text and back, and a first byte of 0 counts as a
  // missing file: intended, so that such a file gets the not-found screen that players know.
  const Text first_bytes = read_at(8, 1, 4);
  const double first_byte_value = first_byte(first_bytes);
  const Text first_byte_text = hex_text(round_long(first_byte_value));
  looked_up = hex_value(first_byte_text, looked_up);
  close_all();
  return {looked_up != 0, created};
}

// Not-found screen and a key; then the erase of the file the presence test created, and the
// folder let go, so that a converter idling at its title screen holds nothing. The end of input
// or a hang-up at the wait erases as the key would, then ends the run.
void not_found(std::string_view name, const FileFacts& created) {
  show_heading();
  show_career_line(name, " has not been found");
  print_line(" Please, retype the name");
  // Row 11: where the name was looked for (blank when the host cannot tell the folder).
  print_line(folder_searched_line());
  for (int line = 12; line <= 14; ++line) print_line("");
  print_line(" Type a key to go back to the main screen");
  const KeyWait waited = wait_for_key_or_end();
  // A file saved under that name during the wait is someone's data: erase only the very file
  // the test created, untouched since (a new file may reuse its number) and empty.
  if (still_the_file_made(name, created, true)) run_command(join_text({"ERASE ", name}));
  end_if_wait_ended(waited);
  unlock_start_folder();
}

constexpr std::string_view no_template = " The night template NIGHT.fil is missing or incomplete.";

// What the run checked before it writes: the template's bytes and facts as read before the
// copy, and the career file as compared with its backup.
struct Checked {
  Text night_template;
  FileFacts template_facts;
  FileFacts career;
};

// Backup: the career file copied to its "K" name by the copy command, checked and made
// durable. Refused before the copy command where it would put these files over the backup or
// over a file this run reads.
Checked make_backup(std::string_view name) {
  constexpr std::string_view night_template_name = "NIGHT.fil";
  const Text backup = join_text({"K", mid_text(name, 2, text_length(name))});
  Checked checked;
  // Read whole before the copy: a backup name that leads to the template cannot change the
  // bytes the block is written from.
  if (!night_template_complete() ||
      !read_night_template(checked.night_template, checked.template_facts)) {
    refuse(name, no_template);
  }
  if (already_converted(name, backup, checked.night_template)) {
    refuse(name, " It already holds the night missions.");
  }
  // The career file's own DOS name is left to the copy, which refuses it.
  if (leads_to(backup, night_template_name)) {
    refuse(name, leads_to_line(backup, night_template_name));
  }
  if (!same_name(backup, name) && leads_to(backup, name)) {
    refuse(name, leads_to_line(backup, name));
  }

  run_command(join_text({"COPY ", name, " ", backup}));

  // Write only over a career file whose original bytes are safe in another file.
  FileFacts copy;
  if (!same_bytes(name, backup, checked.career, copy) || same_file(checked.career, copy)) {
    refuse(name, " No backup copy could be made.");
  }
  if (!make_durable(backup, copy)) refuse(name, changed_line(backup));
  if (!unchanged_since(look_up(night_template_name), checked.template_facts)) {
    refuse(name, changed_line(night_template_name));
  }
  return checked;
}

// Night block: the template's bytes written into the career file, the result screen, a key.
[[noreturn]] void night_block(std::string_view name, const Checked& checked) {
  if (!write_night_block(name, checked.night_template, checked.career)) {
    refuse(name, changed_line(name));
  }

  show_heading();
  show_career_line(name, " has been modified for night missions");
  for (int line = 10; line <= 14; ++line) print_line("");
  print_line(" Type a key to quit this utility");
  wait_for_key();
  end_program();
}

}  // namespace

int main(int argc, char** argv) {
  take_command_line(argc, argv, texts);
  start_program(kOwlsave);
  for (;;) {
    // A new pass: nothing open, nothing remembered from the last one.
    close_all();
    const Text name = title_and_name();
    // Another run in the folder could copy over the backup or erase what this one makes.
    if (!lock_start_folder()) refuse(name, " Another run is changing files in this folder.");
    const Presence presence = presence_test(name);
    if (!presence.found) {
      not_found(name, presence.created);
      continue;
    }
    const Checked checked = make_backup(name);
    night_block(name, checked);
  }
}
