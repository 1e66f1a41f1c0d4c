// What the other services need from the console: the console output path and the hand-over
// of the terminal to a child program. Not for the programs.
#pragma once

#include <string_view>

namespace owl::console_link {

// Writes bytes through the console output path: at the visible cursor over all 25 rows,
// CR, LF or CR LF one line end, a line end on row 25 scrolling the whole screen.
void write_console(std::string_view bytes);

// Brings the screen up to date with the model, before work that may take a while (a file
// opened on a slow disk).
void show_screen();

// Before a child runs: cursor at the output position, the terminal's saved settings back.
void release_terminal();

// After the child: raw settings again; the output position becomes the cursor (one line end
// first when that is on row 25); the screen redrawn from the model, every cell when the child
// ended by a signal.
void reclaim_terminal(bool signalled);

// One line for standard error, written with the program's name before it once the terminal
// is restored at the end of the run (e.g. why a child program could not start).
void note_after_end(std::string_view line);

// One line for the fatal report that comes next, under its own line and before its key prompt
// (e.g. which interpreter could not start, for a window that closes with the run).
void note_in_report(std::string_view line);

// The child ended by Ctrl+C itself: where the program's break acts at every step, the run
// takes it as its own Ctrl+C at this moment; elsewhere it is the child's alone.
void child_interrupted();

// The program's name as it was started, for the run's own lines.
std::string_view program_name();

// Whether the run is in stream mode (no terminal on both sides).
bool stream_mode();

}  // namespace owl::console_link
