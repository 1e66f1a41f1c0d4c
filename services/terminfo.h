// A thin layer over the terminfo database of the current terminal, so that its macros stay
// out of every other file.
#pragma once

#include <string>

namespace owl::terminfo {

// Loads the description of $TERM for the terminal on fd; false when there is none.
bool setup(int fd);

// A string capability; nullptr when the terminal lacks it.
const char* text(const char* name);
int number(const char* name);  // -1 when absent
bool flag(const char* name);

// The capability with its parameters filled in and padding applied, appended to out;
// nothing for a missing capability.
void append(std::string& out, const char* name);
void append(std::string& out, const char* name, int first);
void append(std::string& out, const char* name, int first, int second);

}  // namespace owl::terminfo
