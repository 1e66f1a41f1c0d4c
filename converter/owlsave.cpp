// owlsave: turns one career file into a career file whose missions are flown at night, after a
// backup copy whose name begins with "K".
#include <string_view>

#include "converter/hex_value.h"
#include "converter/night_block.h"
#include "converter/program_info.h"
#include "services/commands.h"
#include "services/console.h"
#include "services/files.h"
#include "services/program_options.h"
#include "services/text.h"

namespace {

using namespace owl;

constexpr int green = 2;
constexpr int red = 4;
constexpr int white = 7;
constexpr int yellow = 14;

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

// A career file that already holds this run's block was converted before: a copy now would
// put a converted file in the place of the only original. Decided only on a whole template.
bool already_converted(std::string_view name) {
  Text night_template;
  if (!night_template_complete() || !read_night_template(night_template)) return false;
  return holds_night_block(name, night_template);
}

// The career file is written only once its original bytes are durable in the backup, whatever
// interpreter made the copy.
void make_durable(std::string_view backup) {
  close_all();
  open_binary(backup, 9);
  sync_file(9);
  close_all();
}

constexpr ProgramTexts texts{
    "owlsave",
    "Usage: owlsave [--help | --version]\n",
    "Turns a career file into a career file whose missions are flown at night, after a backup\n"
    "copy whose name begins with 'K'. The dialogue asks for the career file's name.\n"
    "\n"
    "Run it in the game's folder: that folder is its drive C:, and no file outside it is\n"
    "reached. It runs the command interpreter owlcmd from its own folder (or COMSPEC).\n"
    "\n"
    "Reads:   the career file whose name is typed (e.g. Career04.sve), and NIGHT.fil.\n"
    "Changes: the career file (8 bytes of it), after copying it to its backup (Kareer04.sve\n"
    "         for Career04.sve). A career file that already holds the night block is refused\n"
    "         before anything is copied, so the backup always holds the original.\n"
    "Undo:    delete the career file and rename the backup to the career file's name.\n"
    "\n"
    "Exit status:\n"
    "  0        converted, or quit without a change\n"
    "  1        refused; the career file is as it was\n"
    "  2        a command line it cannot take\n"
    "  5 to 76  the error number of a fatal report\n"
    "  130      stopped by Ctrl+C; 128+N stopped by signal N\n"
    "\n"
    "Scripted run (keys from standard input: the name, then any key):\n"
    "  printf 'Career04.sve\\n\\n' | owlsave\n",
};

}  // namespace

int main(int argc, char** argv) {
  take_command_line(argc, argv, texts);
  start_program(kOwlsave);

  for (;;) {
    // A new pass: nothing open, nothing remembered from the last one.
    close_all();
    Text name;
    int looked_up = 0;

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
    name = input_line(" Name ");

    if (name.empty()) end_program();

    // Presence test. Opening a missing file creates it empty; note that, so that only such a
    // file is erased afterwards.
    close_all();
    const bool existed_before = look_up(name).exists;
    open_binary(name, 8);
    // The first byte goes through its hex text and back, and a first byte of 0 counts as a
    // missing file: both are the design's presence test.
    const Text first_bytes = read_at(8, 1, 4);
    const double first_byte_value = first_byte(first_bytes);
    const Text first_byte_text = hex_text(round_long(first_byte_value));
    looked_up = hex_value(first_byte_text, looked_up);
    close_all();
    const FileFacts created = existed_before ? FileFacts{} : look_up(name);

    if (looked_up == 0) {
      show_heading();
      show_career_line(name, " has not been found");
      print_line(" Please, retype the name");
      // Row 11: where the name was looked for (blank when the host cannot tell the folder).
      print_line(folder_searched_line());
      for (int line = 12; line <= 14; ++line) print_line("");
      print_line(" Type a key to go back to the main screen");
      wait_for_key();
      // A file saved under that name during the wait is someone's data: erase only the very
      // file the test created, and only while it is still empty.
      if (created.exists) {
        const FileFacts now = look_up(name);
        if (now.exists && same_file(now, created) && now.size == 0) {
          run_command(join_text({"ERASE ", name}));
        }
      }
      continue;
    }

    if (already_converted(name)) refuse(name, " It already holds the night missions.");

    const Text backup = join_text({"K", mid_text(name, 2, text_length(name))});
    run_command(join_text({"COPY ", name, " ", backup}));

    // Write only over a career file whose original bytes are safe in another file.
    const FileFacts career = look_up(name);
    const FileFacts copy = look_up(backup);
    if (!copy.exists || same_file(career, copy) || !same_bytes(name, backup)) {
      refuse(name, " No backup copy could be made.");
    }
    make_durable(backup);
    // Without a whole template there is nothing to write: its open would create it empty and
    // the block would be zeros. Looked at after the copy, so the backup exists either way.
    constexpr std::string_view no_template =
        " The night template NIGHT.fil is missing or incomplete.";
    if (!night_template_complete() || !write_night_block(name)) refuse(name, no_template);

    show_heading();
    show_career_line(name, " has been modified for night missions");
    for (int line = 10; line <= 14; ++line) print_line("");
    print_line(" Type a key to quit this utility");
    wait_for_key();
    end_program();
  }
}
