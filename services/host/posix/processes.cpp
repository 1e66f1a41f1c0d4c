#include "services/host/posix/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "services/host/posix/faults.h"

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
    ::pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

Fault PosixProcesses::start(const std::string& program, const std::vector<std::string>& argv,
                            bool empty_input, std::string& reason) {
  finish();
  // Ctrl+C belongs to the child while it runs; the program itself lets it pass.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &interrupt_before_);
  interrupt_held_ = true;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    const int error = errno;
    finish();
    return refusal(error, reason);
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  if (empty_input) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Whatever descriptors the program itself inherited stay out of the child too.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // The child starts with every signal at its default action and none blocked, whatever
  // the program ignores or blocks meanwhile.
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int result = 0;
  {
    const SignalsHeld held;
    result = posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
    if (result == 0) g_running = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipe_fds[1]);  // only the child writes, so the end of its output is seen
  if (result != 0) {
    ::close(pipe_fds[0]);
    finish();
    return refusal(result, reason);
  }
  pid_ = pid;
  output_fd_ = pipe_fds[0];
  return Fault::none;
}

std::size_t PosixProcesses::read_output(char* buffer, std::size_t size) {
  if (output_fd_ < 0) return 0;
  for (;;) {
    const ssize_t got = ::read(output_fd_, buffer, size);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got < 0 && errno == EINTR) continue;
    ::close(output_fd_);
    output_fd_ = -1;
    return 0;
  }
}

void PosixProcesses::wait() {
  finish();
}

PosixProcesses::~PosixProcesses() {
  finish();
}

void PosixProcesses::finish() {
  if (output_fd_ >= 0) {
    ::close(output_fd_);
    output_fd_ = -1;
  }
  if (pid_ > 0) {
    // Waits without reaping, so that a stop by a signal meanwhile still names a live child.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    const SignalsHeld held;
    g_running = -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (interrupt_held_) {
    ::sigaction(SIGINT, &interrupt_before_, nullptr);
    interrupt_held_ = false;
  }
}

std::string PosixProcesses::own_folder() {
  std::string self(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= self.size()) return {};
  self.resize(static_cast<std::size_t>(length));
  return self.substr(0, self.rfind('/') + 1);
}

std::string PosixProcesses::environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? value : "";
}

}  // namespace owl::host::posix

namespace owl::host {

void stop_running_child() noexcept {
  using posix::g_running;
  const pid_t pid = g_running;
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);         // the interpreter removes its unfinished copy on this one
  constexpr int kSlices = 100;  // a second at most, then it is killed
  for (int slice = 0; slice < kSlices; ++slice) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      g_running = -1;
      return;
    }
    timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  g_running = -1;
}

}  // namespace owl::host
