// The terminfo layer on Windows: a console is no terminal with a terminfo description (its
// keys come as key events, its screen through the cell call), so no capability exists.
#include "services/terminfo.h"

namespace owl::terminfo {

bool setup(int) {
  return false;
}

bool built_in() {
  return false;
}

const char* text(const char*) {
  return nullptr;
}

int number(const char*) {
  return -1;
}

bool flag(const char*) {
  return false;
}

void append(std::string&, const char*) {}
void append(std::string&, const char*, int) {}
void append(std::string&, const char*, int, int) {}

}  // namespace owl::terminfo
