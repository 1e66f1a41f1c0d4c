/*
 * Looks up capabilities of the current terminal by name and appends them to a caller's string. The
 * lookups read the description that setup loads, so setup comes first; while none is loaded they
 * report a capability as absent. tputs applies the padding and hands each byte to to_sink, which
 * finds the target string through g_sink.
 */
#include "services/terminfo.h"

#include <term.h>

namespace owl::terminfo {
namespace {

std::string* g_sink = nullptr;  // tputs wants a plain function

int to_sink(int c) {
  g_sink->push_back(static_cast<char>(c));
  return c;
}

void put(std::string& out, const char* sequence) {
  if (sequence == nullptr) return;
  std::string* const previous = g_sink;
  g_sink = &out;
  tputs(sequence, 1, to_sink);
  g_sink = previous;
}

}  // namespace

bool setup(int fd) {
  int status = 0;
  return setupterm(nullptr, fd, &status) == 0 && status == 1;
}

const char* text(const char* name) {
  if (cur_term == nullptr) return nullptr;
  const char* value = tigetstr(name);
  // tigetstr gives -1 as a pointer for a name that is no string capability; it must not reach
  // tputs or tiparm.
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return nullptr;
  return value;
}

int number(const char* name) {
  return cur_term == nullptr ? -1 : tigetnum(name);
}

bool flag(const char* name) {
  return cur_term != nullptr && tigetflag(name) > 0;
}

void append(std::string& out, const char* name) {
  put(out, text(name));
}

void append(std::string& out, const char* name, int first) {
  if (const char* cap = text(name)) put(out, tiparm(cap, first));
}

void append(std::string& out, const char* name, int first, int second) {
  if (const char* cap = text(name)) put(out, tiparm(cap, first, second));
}

}  // namespace owl::terminfo
