/*
 * Answers capability questions about the terminal and appends ready-to-send control sequences to a
 * caller's string. setup must run first: it chooses between a loaded terminfo entry and a small
 * built-in table, and that choice, held in g_built_in and the library's cur_term, steers each
 * later lookup. The append overloads look a capability up through text, expand its parameters and
 * pass the result to put, so a missing capability adds no bytes. terminfo_sequences uses the same
 * lookup to pair the bytes of special keys with the program's key codes.
 */
#include "services/host/posix/terminfo.h"

#include <term.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "services/key_codes.h"

namespace owl::host::posix::terminfo {
namespace {

std::string* g_sink = nullptr;  // tputs wants a plain function
bool g_built_in = false;

int to_sink(int c) {
  g_sink->push_back(static_cast<char>(c));
  return c;
}

// Nothing is written to the terminal here: tputs resolves padding and hands its bytes to to_sink,
// which adds them to out. The earlier sink is put back afterwards, so g_sink does not keep
// pointing at a string that may be gone.
void put(std::string& out, const char* sequence) {
  if (sequence == nullptr) return;
  if (g_built_in) {
    out += sequence;  // the built-in description has no padding, and tputs needs a database entry
    return;
  }
  std::string* const previous = g_sink;
  g_sink = &out;
  tputs(sequence, 1, to_sink);
  g_sink = previous;
}

// The values use terminfo's parameter language. In setaf, colour 3 takes the first branch and
// gives "\033[33m", while 12 takes the second, 12 - 8 = 4, and gives "\033[94m".
struct Capability {
  const char* name;
  const char* value;
};

// What every current emulator takes: cursor addressing and motion, 16 SGR colours, erase.
// No bce: whether erased cells take the current background differs between emulators.
constexpr Capability kAnsiStrings[] = {
    {"cup", "\033[%i%p1%d;%p2%dH"},
    {"home", "\033[H"},
    {"hpa", "\033[%i%p1%dG"},
    {"vpa", "\033[%i%p1%dd"},
    {"cuf", "\033[%p1%dC"},
    {"cud", "\033[%p1%dB"},
    {"cr", "\r"},
    {"cud1", "\n"},
    {"clear", "\033[H\033[2J"},
    {"el", "\033[K"},
    {"ech", "\033[%p1%dX"},
    {"sgr0", "\033[m"},
    {"bold", "\033[1m"},
    {"blink", "\033[5m"},
    {"setaf", "\033[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m"},
    {"setab", "\033[%?%p1%{8}%<%t4%p1%d%e10%p1%{8}%-%d%;m"},
    {"civis", "\033[?25l"},
    {"cnorm", "\033[?25h"},
    {"bel", "\a"},
};
struct Number {
  const char* name;
  int value;
};
constexpr Number kAnsiNumbers[] = {{"colors", 16}};
constexpr const char* kAnsiFlags[] = {"xenl", "am"};

const char* built_in_text(const char* name) {
  for (const Capability& c : kAnsiStrings) {
    if (std::strcmp(c.name, name) == 0) return c.value;
  }
  return nullptr;
}

// A terminal that wants no control sequences at all, by its own name.
bool is_dumb(const char* term) {
  return term != nullptr && std::string_view(term) == "dumb";
}

}  // namespace

// True means lookups have a description to work with, loaded or built in. Pointers got from text
// for a loaded entry must not be kept across another call, which may free that entry.
bool setup(int fd) {
  // A description loaded before is let go, not leaked.
  TERMINAL* const previous = cur_term;
  int status = 0;
  g_built_in = false;
  // Passing &status makes setupterm report a failure instead of ending the process.
  const bool loaded = setupterm(nullptr, fd, &status) == 0 && status == 1;
  // setupterm may keep the same entry current, and freeing it then would leave cur_term dangling.
  if (previous != nullptr && previous != cur_term) del_curterm(previous);
  if (loaded) return true;
  if (cur_term != nullptr) del_curterm(cur_term);
  // An unset TERM does not count as dumb, so it gets the built-in table.
  if (is_dumb(std::getenv("TERM"))) return false;
  g_built_in = true;
  return true;
}

bool built_in() {
  return g_built_in;
}

const char* text(const char* name) {
  if (g_built_in) return built_in_text(name);
  if (cur_term == nullptr) return nullptr;
  const char* value = tigetstr(name);
  // tigetstr returns -1 for a name that is no string capability and null for an absent one;
  // callers see null for both.
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return nullptr;
  return value;
}

int number(const char* name) {
  if (g_built_in) {
    for (const Number& n : kAnsiNumbers) {
      if (std::strcmp(n.name, name) == 0) return n.value;
    }
    return -1;
  }
  // Absent numbers come back negative, so callers must clamp or test before use.
  return cur_term == nullptr ? -1 : tigetnum(name);
}

bool flag(const char* name) {
  if (g_built_in) {
    for (const char* f : kAnsiFlags) {
      if (std::strcmp(f, name) == 0) return true;
    }
    return false;
  }
  return cur_term != nullptr && tigetflag(name) > 0;
}

void append(std::string& out, const char* name) {
  put(out, text(name));
}

void append(std::string& out, const char* name, int first) {
  if (const char* cap = text(name)) put(out, tiparm(cap, first));
}

// Parameters count from 0 where the capability has %i, which adds one to both: cup with 4 and 9
// becomes "\033[5;10H".
void append(std::string& out, const char* name, int first, int second) {
  if (const char* cap = text(name)) put(out, tiparm(cap, first, second));
}

}  // namespace owl::host::posix::terminfo

namespace owl::host::posix {
namespace {

std::string ext(int code) {
  return key_code::extended(code);
}

std::string f_key(int n) {
  return key_code::extended(key_code::function_key(n));
}

}  // namespace

// With the built-in table the result is empty, since that table has no key capabilities.
std::vector<key_code::Sequence> terminfo_sequences() {
  // kf13 and up are left out: terminals number their Shift and Ctrl function keys differently.
  struct Cap {
    const char* name;
    std::string key;
  };
  std::vector<Cap> caps = {
      {"kf1", f_key(1)},
      {"kf2", f_key(2)},
      {"kf3", f_key(3)},
      {"kf4", f_key(4)},
      {"kf5", f_key(5)},
      {"kf6", f_key(6)},
      {"kf7", f_key(7)},
      {"kf8", f_key(8)},
      {"kf9", f_key(9)},
      {"kf10", f_key(10)},
      {"kf11", f_key(11)},
      {"kf12", f_key(12)},
      {"khome", ext(key_code::home)},
      {"kcuu1", ext(key_code::up)},
      {"kpp", ext(key_code::page_up)},
      {"kcub1", ext(key_code::left)},
      {"kcuf1", ext(key_code::right)},
      {"kend", ext(key_code::end)},
      {"kcud1", ext(key_code::down)},
      {"knp", ext(key_code::page_down)},
      {"kich1", ext(key_code::insert)},
      {"kdch1", ext(key_code::del)},
      {"kcbt", ext(key_code::shift_tab)},
      {"kent", "\r"},
      {"kbs", "\b"},
      {"kLFT5", ext(key_code::ctrl_left)},
      {"kRIT5", ext(key_code::ctrl_right)},
      {"kEND5", ext(key_code::ctrl_end)},
      {"kNXT5", ext(key_code::ctrl_page_down)},
      {"kHOM5", ext(key_code::ctrl_home)},
      {"kPRV5", ext(key_code::ctrl_page_up)},
  };
  std::vector<key_code::Sequence> out;
  for (const Cap& cap : caps) {
    const char* value = terminfo::text(cap.name);
    if (value == nullptr || *value == '\0') continue;
    out.push_back({value, cap.key});
  }
  return out;
}

}  // namespace owl::host::posix
