// The 80x25 colour text console and keyboard of both programs, the start and end of a run,
// and the fatal report. No operation returns an error: a failure ends the run.
#pragma once

#include <atomic>
#include <source_location>
#include <string_view>

#include "services/break_check.h"
#include "services/text.h"

namespace owl {

// Where Ctrl+C stops a run.
enum class BreakScope {
  every_step,  // before the next step at any stage: check_break and every service heed it
  typed_line,  // only while input_line waits for the line
};

// What a program tells the services about itself.
struct ProgramInfo {
  std::string_view name;      // as typed to run it; begins its messages on standard error
  std::string_view module;    // the fatal report's module text: 8 characters, blank-padded
  bool reports_line = false;  // the fatal report says "line No line number in " before it
  BreakScope break_scope = BreakScope::every_step;
};

// Begins a run of the program described: terminal mode when standard input and output are
// both terminals, stream mode otherwise; installs the signal handlers; all files closed.
// A terminal smaller than 80x25 ends the run with a message on standard error and status 1.
void start_program(const ProgramInfo& program);

// Blanks all 25 rows in the current colour; output position row 1, column 1.
void clear_screen();

// Colour for following output. Foreground 0..31 (16 and up blink), background and border
// 0..15; anything else ends the run with error 5, reported at the caller's line.
void set_color(int foreground, int background = 0, int border = 0,
               std::source_location where = std::source_location::current());

// Writes the text at the output position after the fit rule; the position stays behind it.
void print_text(std::string_view text);

// As print_text, then one line end.
void print_line(std::string_view text);

// Shows the prompt, "? " and an edited line of at most 255 characters; returns the cleaned-up
// item. A line that breaks the item rules shows "Redo from start" and asks again.
Text input_line(std::string_view prompt,
                std::source_location where = std::source_location::current());

// The waiting key as 1 character (or 0 and a scan code for an extended key); the empty text
// at once when none waits. Nothing is shown.
Text poll_key();

// How a wait for a key ended: by a key, by the end of input, or by a hang-up of the terminal.
enum class KeyWait { key, input_ended, hung_up };

// Waits for any key, as a loop of poll_key does, for a wait after which the program acts on its
// files as the key asks: the end of input, and a hang-up of the terminal (where the host lets
// the run act on one), end the wait instead of the run, so that the program acts first. A
// hang-up from the wait on is kept for end_if_wait_ended.
KeyWait wait_for_key_or_end();

// After such a wait and what the program did for it: nothing after a key (and no hang-up since);
// otherwise the end of the run as the end of input (end_program) or the hang-up (by its signal)
// would have made it.
void end_if_wait_ended(KeyWait waited);

// The status that end_program gives the run: 0 normally, 1 after a failure report.
void set_run_status(int status);

// Closes every file, restores the terminal, ends the process with the run status.
[[noreturn]] void end_program();

}  // namespace owl
