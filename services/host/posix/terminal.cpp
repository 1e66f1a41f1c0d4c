// The terminal of the POSIX host: termios, poll and the signals.
#include "services/host/host.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "services/host/posix/calls.h"

namespace owl::host {
namespace {

static_assert(SIGINT == interrupt_signal);
static_assert(SIGHUP == hang_up_signal);

// Kept in plain static storage so that a signal handler can use them.
termios g_saved{};
int g_saved_fd = -1;
char g_exit_bytes[256];
volatile sig_atomic_t g_exit_length = 0;

constexpr cc_t kPauseKey = 0x13;  // Ctrl+S

// The handlers that SIGQUIT chooses between.
void (*volatile g_on_pause)(int) = nullptr;
void (*volatile g_on_quit_end)(int) = nullptr;

// The terminal's quit character comes from the kernel; a quit sent by a process is an end.
void on_quit(int number, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code == SI_KERNEL && g_on_pause != nullptr) {
    g_on_pause(number);
  } else if (g_on_quit_end != nullptr) {
    g_on_quit_end(number);  // none when the quit signal was ignored at the start
  }
}

// Signal-safe: write is through the seam too.
void write_all(int fd, const char* bytes, std::size_t size) noexcept {
  posix::Calls& d = posix::calls();
  while (size > 0) {
    const ssize_t done = d.write(fd, bytes, size);
    if (done == -EINTR) continue;
    if (done <= 0) return;
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
}

int descriptor(Stream stream) {
  switch (stream) {
    case Stream::input:
      return STDIN_FILENO;
    case Stream::output:
      return STDOUT_FILENO;
    case Stream::error:
      break;
  }
  return STDERR_FILENO;
}

// The signals whose default action ends the process without a core dump; the others are
// reported by status alone, so that no core file lands in the user's folder.
bool raised_again(int number) {
  return number == SIGINT || number == SIGHUP || number == SIGTERM || number == SIGPIPE;
}

class PosixTerminal final : public Terminal {
 public:
  bool is_terminal(Stream stream) override {
    return posix::calls().isatty(descriptor(stream)) == 1;
  }

  bool size(int& rows, int& columns) override {
    winsize w{};
    if (posix::calls().window_size(STDOUT_FILENO, &w) != 0 || w.ws_row == 0 || w.ws_col == 0) {
      return false;
    }
    rows = w.ws_row;
    columns = w.ws_col;
    return true;
  }

  bool enter_raw() override {
    const int fd = STDIN_FILENO;
    termios settings{};
    if (posix::calls().tcgetattr(fd, &settings) != 0) return false;
    if (g_saved_fd < 0) {
      g_saved = settings;
      g_saved_fd = fd;
    }
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    settings.c_lflag |= ISIG | NOFLSH;  // NOFLSH: Ctrl+C must not drop output already drawn
    // Every line end written is CR LF or a line feed meant alone: none gets a CR added.
    settings.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    settings.c_cc[VINTR] = 3;
    // The pause key as the quit character: its signal reaches check_break in a long scan.
    settings.c_cc[VQUIT] = kPauseKey;
    settings.c_cc[VSUSP] = _POSIX_VDISABLE;
    return posix::calls().tcsetattr(fd, TCSADRAIN, &settings) == 0;
  }

  void leave_raw() override {
    if (g_saved_fd >= 0) posix::calls().tcsetattr(g_saved_fd, TCSADRAIN, &g_saved);
  }

  Wait wait_input(int timeout_ms) override {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int got = posix::calls().poll(&p, 1, timeout_ms);
    if (got < 0) return got == -EINTR ? Wait::interrupted : Wait::ready;
    return got == 0 ? Wait::timeout : Wait::ready;
  }

  std::size_t read_input(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t got = posix::calls().read(STDIN_FILENO, buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (got != -EINTR && got != -EAGAIN) return 0;  // a lost terminal ends the input
    }
  }

  void discard_input() override { posix::calls().tcflush(STDIN_FILENO, TCIFLUSH); }

  void write_output(Stream stream, std::string_view bytes) override {
    write_all(descriptor(stream), bytes.data(), bytes.size());
  }

  void sleep_ms(int milliseconds) override {
    timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (posix::calls().nanosleep(&pause, &pause) == -EINTR) {
    }
  }

  void install_signal_handlers(const SignalHandlers& handlers) override {
    void (*const on_interrupt)(int) = handlers.on_interrupt;
    void (*const on_resize)(int) = handlers.on_resize;
    void (*const on_end)(int) = handlers.on_end;
    void (*const on_pause)(int) = handlers.on_pause;
    posix::Calls& d = posix::calls();
    auto install = [&d](int number, void (*handler)(int)) {
      struct sigaction action {};
      action.sa_handler = handler;
      sigemptyset(&action.sa_mask);
      action.sa_flags = 0;  // no SA_RESTART: a wait must see the signal
      d.sigaction(number, &action, nullptr);
    };
    if (on_interrupt) install(SIGINT, on_interrupt);
    if (on_resize) install(SIGWINCH, on_resize);
    if (on_end) {
      // Every signal that would end the process: the terminal is put back first.
      for (int number : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU,
                         SIGVTALRM, SIGPROF}) {
        struct sigaction now {};
        d.sigaction(number, nullptr, &now);
        if (now.sa_handler == SIG_IGN) continue;  // an ignored one stays so
        install(number, number == SIGHUP && handlers.on_hang_up ? handlers.on_hang_up : on_end);
      }
    }
    if (on_pause) {
      struct sigaction now {};
      d.sigaction(SIGQUIT, nullptr, &now);
      g_on_quit_end = now.sa_handler == SIG_IGN ? nullptr : on_end;
      g_on_pause = on_pause;
      struct sigaction action {};
      action.sa_sigaction = on_quit;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_SIGINFO;  // no SA_RESTART: a wait must see the signal
      d.sigaction(SIGQUIT, &action, nullptr);
    }
  }

  void set_signal_exit_bytes(std::string_view bytes) override {
    const std::size_t length = std::min(bytes.size(), sizeof g_exit_bytes);
    g_exit_length = 0;  // a signal in between writes nothing rather than half a sequence
    std::memcpy(g_exit_bytes, bytes.data(), length);
    g_exit_length = static_cast<sig_atomic_t>(length);
  }

  void restore_from_signal() noexcept override {
    write_all(STDOUT_FILENO, g_exit_bytes, static_cast<std::size_t>(g_exit_length));
    if (g_saved_fd >= 0) posix::calls().tcsetattr(g_saved_fd, TCSANOW, &g_saved);
  }

  // SIGINT, SIGHUP, SIGTERM and SIGPIPE raised again with their default action (none dumps
  // core); any other number ends with status 128 + number.
  [[noreturn]] void end_by_signal(int number) noexcept override {
    posix::Calls& d = posix::calls();
    if (raised_again(number)) {
      struct sigaction action {};
      action.sa_handler = SIG_DFL;
      sigemptyset(&action.sa_mask);
      d.sigaction(number, &action, nullptr);
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, number);
      d.sigprocmask(SIG_UNBLOCK, &only, nullptr);  // a handler of it may be running
      d.raise(number);
    }
    d.exit_now(128 + number);
  }
};

}  // namespace

Terminal& host_terminal() {
  static PosixTerminal terminal;
  return terminal;
}

}  // namespace owl::host
