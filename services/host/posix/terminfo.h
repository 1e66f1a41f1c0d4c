// A thin layer over the terminfo database of the current terminal, so that its macros stay
// out of every other file. A terminal that the database does not know gets a built-in
// description of the sequences that every current emulator takes.
#pragma once

#include <string>
#include <vector>

#include "services/key_codes.h"

namespace owl::host::posix::terminfo {

// Loads the description of $TERM for the terminal on fd: from the database, else the built-in
// ANSI one when TERM is unset or unknown here; false for TERM=dumb without an entry.
bool setup(int fd);

// Whether the description in use is the built-in one.
bool built_in();

// A string capability; nullptr when the terminal lacks it.
const char* text(const char* name);
int number(const char* name);  // -1 when absent
bool flag(const char* name);

// The capability with its parameters filled in and padding applied, appended to out;
// nothing for a missing capability.
void append(std::string& out, const char* name);
void append(std::string& out, const char* name, int first);
void append(std::string& out, const char* name, int first, int second);

}  // namespace owl::host::posix::terminfo

namespace owl::host::posix {

// The key sequences of the current terminal from its description (setup must have run).
std::vector<key_code::Sequence> terminfo_sequences();

}  // namespace owl::host::posix
