#include "services/host/posix/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "services/host/posix/calls.h"
#include "services/host/posix/faults.h"
#include "services/host/posix/linux.h"

extern char** environ;

namespace owl::host::posix {
namespace {

// The running host child, for stop_running_child. Set and cleared with every signal blocked,
// so that a handler never acts on a number that was already reaped.
static_assert(sizeof(pid_t) <= sizeof(sig_atomic_t));
volatile sig_atomic_t g_running = -1;

// A start refused by the host: its fault, and its words for it.
Fault refusal(int error, std::string& reason) {
  reason = std::strerror(error);
  return fault_of(error);
}

// Every signal held off while the running child changes.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    calls().pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~SignalsHeld() { calls().pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

namespace {

// What the child does between fork and exec, all of it prepared before the fork.
struct ChildSetup {
  const char* program = nullptr;
  char* const* argv = nullptr;
  int output = -1;      // the pipe's write end: standard output and error
  int input = -1;       // standard input instead of ours, or -1
  int exec_error = -1;  // close-on-exec: an exec that fails writes its errno here
  pid_t parent = -1;
};

// Makes the descriptor the standard stream number, kept open across exec: 0, or -errno.
int put_at(int from, int number) {
  Calls& d = calls();
  if (from == number) return d.fcntl(number, F_SETFD, 0);
  const int put = d.dup2(from, number);
  return put < 0 ? put : 0;
}

// The child's side of start: async-signal-safe calls only, as after any fork (the seam's
// calls are).
[[noreturn]] void run_child(const ChildSetup& setup) {
  Calls& d = calls();
  // Every signal at its default action before any is let through, whatever the program ignores
  // or catches; Ctrl+C is then the child's own.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int number = 1; number < NSIG; ++number) {
    if (number != SIGKILL && number != SIGSTOP) d.sigaction(number, &default_action, nullptr);
  }
  // The child goes with its parent: SIGTERM (the interpreter's clean end) when the parent
  // dies, and at once when it died before the request was in force.
  int error = 0;
  if (const int asked = d.end_with_parent(SIGTERM); asked < 0) error = -asked;
  if (error == 0 && d.getppid() != setup.parent) d.exit_now(128 + SIGTERM);
  int exec_error = setup.exec_error;
  // The report's descriptor is kept clear of the standard numbers, which the streams take.
  if (error == 0 && exec_error <= 2) {
    exec_error = d.fcntl(exec_error, F_DUPFD_CLOEXEC, 3);
    if (exec_error < 0) d.exit_now(127);
  }
  if (error == 0 && setup.input >= 0) error = -put_at(setup.input, 0);
  if (error == 0) error = -put_at(setup.output, 1);
  if (error == 0) error = -put_at(setup.output, 2);
  // Whatever descriptors the program itself inherited stay out of the child too.
  if (error == 0) {
    if (exec_error > 3) d.close_range(3, static_cast<unsigned>(exec_error) - 1, 0);
    d.close_range(static_cast<unsigned>(exec_error) + 1, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    d.sigprocmask(SIG_SETMASK, &none, nullptr);
    error = -d.execve(setup.program, setup.argv, environ);
  }
  const ssize_t ignored = d.write(exec_error, &error, sizeof error);
  (void)ignored;
  d.exit_now(127);
}

// Ctrl+C held off from the program itself while a child runs: the action it had, kept.
void ignore_interrupt(struct sigaction& before) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  calls().sigaction(SIGINT, &ignore, &before);
}

// The argument words as exec takes them, ending in a null; they point into argv.
std::vector<char*> exec_arguments(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return args;
}

// The pipes for the child's output and its exec's answer, and an empty standard input when
// asked: 0, or the errno of the first that failed (those opened are left for the caller).
int open_streams(bool empty_input, int (&output)[2], int (&exec_error)[2], int& input) {
  Calls& d = calls();
  int error = -d.pipe2(output, O_CLOEXEC);
  if (error == 0) error = -d.pipe2(exec_error, O_CLOEXEC);
  if (error == 0 && empty_input) {
    input = d.openat(AT_FDCWD, "/dev/null", O_RDONLY | O_CLOEXEC, 0);
    if (input < 0) error = -input;
  }
  return error;
}

// Closes each descriptor that is open (not -1), in order.
void close_open(std::initializer_list<int> fds) {
  for (const int fd : fds) {
    if (fd >= 0) calls().close(fd);
  }
}

// The fork: the child runs the setup and never returns here; the parent gets the child's
// number, or -errno.
pid_t fork_child(const ChildSetup& setup) {
  // No handler of ours runs in the child before its actions are the defaults again.
  const SignalsHeld held;
  const pid_t pid = calls().fork();
  if (pid == 0) run_child(setup);
  if (pid > 0) g_running = pid;
  return pid;
}

// The exec's answer, read from the pipe and the pipe closed: nothing once the program runs
// (the descriptor closed by the exec), else the child's errno in child_error.
bool exec_refused(int exec_answer, int& child_error) {
  Calls& d = calls();
  ssize_t got = 0;
  while ((got = d.read(exec_answer, &child_error, sizeof child_error)) == -EINTR) {
  }
  d.close(exec_answer);
  return got == static_cast<ssize_t>(sizeof child_error);
}

}  // namespace

Fault PosixProcesses::start(const std::string& program, const std::vector<std::string>& argv,
                            bool empty_input, std::string& reason) {
  finish();
  // Ctrl+C belongs to the child while it runs; the program itself lets it pass.
  ignore_interrupt(interrupt_before_);
  interrupt_held_ = true;

  const std::vector<char*> args = exec_arguments(argv);
  int output[2] = {-1, -1};
  int exec_error[2] = {-1, -1};
  int input = -1;
  if (const int error = open_streams(empty_input, output, exec_error, input); error != 0) {
    close_open({output[0], output[1], exec_error[0], exec_error[1], input});
    finish();
    return refusal(error, reason);
  }
  ChildSetup setup;
  setup.program = program.c_str();
  setup.argv = args.data();
  setup.output = output[1];
  setup.input = input;
  setup.exec_error = exec_error[1];
  setup.parent = calls().getpid();

  const pid_t pid = fork_child(setup);
  // Only the child writes, so the end of its output (and of its exec) is seen.
  close_open({output[1], exec_error[1], input});
  if (pid < 0) {
    close_open({output[0], exec_error[0]});
    finish();
    return refusal(-pid, reason);
  }
  pid_ = pid;
  output_fd_ = output[0];
  child_ended_ = false;
  if (int child_error = 0; exec_refused(exec_error[0], child_error)) {
    finish();
    return refusal(child_error, reason);
  }
  return Fault::none;
}

// Whether the child itself has ended, without reaping it (a stop by a signal meanwhile must
// still find it).
bool PosixProcesses::child_has_ended() {
  siginfo_t info{};
  info.si_pid = 0;
  const int asked =
      calls().waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  return asked < 0 ? asked != -EINTR : info.si_pid != 0;
}

// Output is read until the child itself has ended and what the pipe holds then is read: a
// process it left behind that keeps the pipe open does not hold the run. (What such a process
// writes after that is not shown.)
std::size_t PosixProcesses::read_output(char* buffer, std::size_t size) {
  if (output_fd_ < 0) return 0;
  Calls& d = calls();
  constexpr int kSliceMs = 100;  // how long the pipe is watched before the child is asked again
  // A pipe holds at most this much by default; a writer left behind does not keep it full.
  constexpr std::size_t kMostLeft = std::size_t{1} << 20;
  for (;;) {
    if (!child_ended_ && pid_ > 0 && child_has_ended()) {
      child_ended_ = true;
      left_after_end_ = kMostLeft;
    }
    pollfd ready{output_fd_, POLLIN, 0};
    const int polled = d.poll(&ready, 1, child_ended_ ? 0 : kSliceMs);
    if (polled == -EINTR || (polled == 0 && !child_ended_)) continue;
    if (polled == 0 || (child_ended_ && left_after_end_ == 0)) break;
    const ssize_t got =
        d.read(output_fd_, buffer, child_ended_ ? std::min(size, left_after_end_) : size);
    if (got == -EINTR) continue;
    if (got <= 0) break;
    if (child_ended_) left_after_end_ -= static_cast<std::size_t>(got);
    return static_cast<std::size_t>(got);
  }
  d.close(output_fd_);
  output_fd_ = -1;
  return 0;
}

Ending PosixProcesses::wait() {
  return finish();
}

PosixProcesses::~PosixProcesses() {
  finish();
}

Ending PosixProcesses::finish() {
  Ending ending = Ending::otherwise;
  Calls& d = calls();
  if (output_fd_ >= 0) {
    d.close(output_fd_);
    output_fd_ = -1;
  }
  if (pid_ > 0) {
    // Waits without reaping, so that a stop by a signal meanwhile still names a live child.
    siginfo_t info{};
    while (d.waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == -EINTR) {
    }
    const SignalsHeld held;
    g_running = -1;
    int status = 0;
    pid_t reaped = -1;
    while ((reaped = d.waitpid(pid_, &status, 0)) == -EINTR) {
    }
    pid_ = -1;
    if (reaped > 0 && WIFEXITED(status)) ending = Ending::exited;
    if (reaped > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) {
      ending = Ending::interrupted;
    }
  }
  if (interrupt_held_) {
    d.sigaction(SIGINT, &interrupt_before_, nullptr);
    interrupt_held_ = false;
  }
  return ending;
}

std::string PosixProcesses::own_folder() {
  std::string self;
  if (calls().readlinkat(AT_FDCWD, linux_only::own_program, self) <= 0) return {};
  return self.substr(0, self.rfind('/') + 1);
}

std::string PosixProcesses::environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? value : "";
}

}  // namespace owl::host::posix

namespace owl::host {

// kill, waitpid and nanosleep are signal-safe through the seam.
void stop_running_child() noexcept {
  using posix::g_running;
  const pid_t pid = g_running;
  if (pid <= 0) return;
  posix::Calls& d = posix::calls();
  d.kill(pid, SIGTERM);         // the interpreter removes its unfinished copy on this one
  constexpr int kSlices = 100;  // a second at most, then it is killed
  for (int slice = 0; slice < kSlices; ++slice) {
    if (d.waitpid(pid, nullptr, WNOHANG) == pid) {
      g_running = -1;
      return;
    }
    timespec pause{0, 10'000'000};
    d.nanosleep(&pause, nullptr);
  }
  d.kill(pid, SIGKILL);
  while (d.waitpid(pid, nullptr, 0) == -EINTR) {
  }
  g_running = -1;
}

}  // namespace owl::host
