// A command interpreter that a test holds at a gate and ends as it chooses. Any command whose
// first word is not GATE_ON runs owlcmd beside it at once. One whose first word is GATE_ON
// waits at the gate: it writes its process number into the fifo named by GATE_READY and reads
// one byte from the fifo named by GATE_OPEN (the test keeps both open, so neither open waits).
// A gate closed without a byte ends it with status 7, having run nothing (its run was ended
// meanwhile). Given the byte, GATE_END says what it does:
//   run (or unset)  runs owlcmd beside itself with its arguments; ends with owlcmd's status
//   sigint          ends by SIGINT itself, having run nothing
//   run,130         runs owlcmd, then ends with status 130
//   run,sigint      runs owlcmd, then ends by SIGINT itself
//   run,leave       runs owlcmd at once and ends with its status, leaving behind a process of
//                   its own that holds its standard output and waits at the gate instead
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/programs/run_owlcmd.h"

namespace {

[[noreturn]] void end_by_sigint() {
  ::signal(SIGINT, SIG_DFL);
  ::raise(SIGINT);
  std::_Exit(3);
}

// Waits at the gate: the number first, so that the test knows who waits. False when the gate
// closed without a byte.
bool wait_at_gate(const char* ready, const char* open) {
  if (ready == nullptr || open == nullptr) std::_Exit(2);
  const int out = ::open(ready, O_WRONLY | O_CLOEXEC);
  const int in = ::open(open, O_RDONLY | O_CLOEXEC);
  if (out < 0 || in < 0) std::_Exit(6);
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::write(out, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) std::_Exit(6);
  char byte = 0;
  ssize_t got = 0;
  do {
    got = ::read(in, &byte, 1);
  } while (got < 0 && errno == EINTR);
  return got == 1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* on = std::getenv("GATE_ON");
  const std::string_view end = std::getenv("GATE_END") != nullptr ? std::getenv("GATE_END") : "run";
  const bool held =
      on != nullptr && argc >= 3 && std::string_view(argv[2]).starts_with(std::string(on) + " ");
  if (!held) return run_owlcmd(argc, argv);
  if (end == "run,leave") {
    const int status = run_owlcmd(argc, argv);
    if (::fork() == 0) {
      wait_at_gate(std::getenv("GATE_READY"), std::getenv("GATE_OPEN"));
      std::_Exit(0);
    }
    return status;
  }
  if (!wait_at_gate(std::getenv("GATE_READY"), std::getenv("GATE_OPEN"))) return 7;
  if (end == "sigint") end_by_sigint();
  const int status = run_owlcmd(argc, argv);
  if (end == "run,130") return 130;
  if (end == "run,sigint") end_by_sigint();
  return status;
}
