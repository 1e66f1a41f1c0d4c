#include "tests/support/pty_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/support/launch.h"

namespace owl::testing {

namespace {

using Clock = std::chrono::steady_clock;

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A program name without a slash is looked up in PATH, as a shell would.

}  // namespace

struct PtyScreen::Impl {
  pid_t pid = -1;
  int master = -1;
  bool reaped = false;
  bool master_closed = false;  // EIO/EOF seen: no process holds the terminal any more
  int status = -1;
  int rows = 25;
  int cols = 80;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  std::string raw;

  // Feeds bytes to the emulator and answers whatever it wants to say back (terminal queries).
  void absorb(const char* data, std::size_t size) {
    raw.append(data, size);
    vterm_input_write(vt, data, size);
    char reply[256];
    std::size_t n;
    while ((n = vterm_output_read(vt, reply, sizeof reply)) > 0) write_all(reply, n);
  }

  void write_all(const char* data, std::size_t size) {
    while (size > 0 && !master_closed) {
      ssize_t n = ::write(master, data, size);
      if (n > 0) {
        data += n;
        size -= static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The program is not reading; keep taking its output so neither side blocks.
        pollfd p{master, POLLOUT, 0};
        ::poll(&p, 1, 10);
        read_available();
        continue;
      }
      return;  // the terminal is gone; nothing will read these bytes
    }
  }

  // Reads what is there now; true if any byte came.
  bool read_available() {
    bool got = false;
    char buffer[4096];
    while (!master_closed) {
      ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) {
        got = true;
        absorb(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      master_closed = true;  // EIO after the last holder of the terminal ended, or EOF
    }
    return got;
  }

  void try_reap() {
    if (reaped || pid <= 0) return;
    int st = 0;
    pid_t r = ::waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      reaped = true;
      status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
    }
  }

  // Waits up to max_wait for output and takes it; true if any byte came.
  bool pump(std::chrono::milliseconds max_wait) {
    if (read_available()) return true;
    if (master_closed) {
      try_reap();
      return false;
    }
    pollfd p{master, POLLIN, 0};
    int ms = static_cast<int>(max_wait.count());
    int r = ::poll(&p, 1, ms < 0 ? 0 : ms);
    bool got = r > 0 && read_available();
    try_reap();
    return got;
  }

  std::string row_text(int row) const {
    std::string out;
    VTermPos pos;
    pos.row = row - 1;
    for (int col = 0; col < cols; ++col) {
      pos.col = col;
      VTermScreenCell c;
      if (!vterm_screen_get_cell(screen, pos, &c)) {
        out += ' ';
        continue;
      }
      if (c.chars[0] == 0) {
        out += ' ';
      } else if (c.chars[0] != static_cast<uint32_t>(-1)) {  // -1: right half of a wide char
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i)
          append_utf8(out, static_cast<char32_t>(c.chars[i]));
      }
      if (c.width == 2) ++col;
    }
    return out;
  }

  bool screen_contains(const std::string& utf8) const {
    for (int r = 1; r <= rows; ++r)
      if (row_text(r).find(utf8) != std::string::npos) return true;
    return false;
  }

  // The palette index a colour was set with: 0..255 for indexed colours, the first of the 16
  // palette entries with the same value for direct colours, -1 for the default colour.
  int colour_index(VTermColor colour, bool foreground) const {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
      return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
    for (int i = 0; i < 16; ++i) {
      VTermColor entry;
      vterm_state_get_palette_color(state, i, &entry);
      vterm_state_convert_color_to_rgb(state, &entry);
      if (entry.rgb.red == colour.rgb.red && entry.rgb.green == colour.rgb.green &&
          entry.rgb.blue == colour.rgb.blue)
        return i;
    }
    return -2;  // a direct colour outside the 16-colour palette
  }
};

PtyScreen::PtyScreen(Options options) : impl_(new Impl) {
  if (options.argv.empty()) throw std::invalid_argument("PtyScreen needs a program");
  impl_->rows = options.rows;
  impl_->cols = options.cols;

  impl_->vt = vterm_new(options.rows, options.cols);
  vterm_set_utf8(impl_->vt, 1);
  impl_->screen = vterm_obtain_screen(impl_->vt);
  impl_->state = vterm_obtain_state(impl_->vt);
  vterm_screen_enable_altscreen(impl_->screen, 1);
  vterm_screen_reset(impl_->screen, 1);

  // Everything the child needs is built before the fork.
  EnvironmentChanges changes;
  changes["TERM"] = options.term.empty() ? std::nullopt : std::optional<std::string>(options.term);
  changes["COLUMNS"] = std::nullopt;  // the window size is the truth, not a stale variable
  changes["LINES"] = std::nullopt;
  for (const auto& [name, value] : options.env) changes[name] = value;
  std::vector<std::string> argv = options.argv;
  argv.at(0) = program_for(argv[0], options.as_ordinary_user);
  const ChildImage image = child_image(argv, changes);

  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(options.rows);
  ws.ws_col = static_cast<unsigned short>(options.cols);

  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    vterm_free(impl_->vt);
    delete impl_;
    throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  }
  if (pid == 0) {
    if (!limit_child(options.file_size_limit, options.open_files_limit, options.as_ordinary_user)) {
      _exit(126);
    }
    run_child(image, options.cwd);
  }
  impl_->pid = pid;
  impl_->master = master;
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
}

PtyScreen::~PtyScreen() {
  if (!impl_->reaped && impl_->pid > 0) {
    // The child leads its own session, so its group holds it and anything it started.
    ::kill(-impl_->pid, SIGKILL);
    ::kill(impl_->pid, SIGKILL);
    int st;
    while (::waitpid(impl_->pid, &st, 0) < 0 && errno == EINTR) {
    }
  }
  if (impl_->master >= 0) ::close(impl_->master);
  vterm_free(impl_->vt);
  delete impl_;
}

void PtyScreen::type(const std::string& bytes) {
  impl_->write_all(bytes.data(), bytes.size());
}

bool PtyScreen::wait_for_text(const std::string& utf8, std::chrono::milliseconds timeout) {
  return wait_until([&](const PtyScreen& s) { return s.impl_->screen_contains(utf8); }, timeout);
}

bool PtyScreen::wait_until(const std::function<bool(const PtyScreen&)>& done,
                           std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  impl_->read_available();
  while (!done(*this)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    if (impl_->master_closed) {
      // Nothing more can come; the screen is final.
      impl_->try_reap();
      return done(*this);
    }
    impl_->pump(std::min(left, std::chrono::milliseconds(50)));
  }
  return true;
}

void PtyScreen::settle(std::chrono::milliseconds quiet) {
  // Until no byte came for the quiet time, but never much longer than a program's start.
  auto give_up = Clock::now() + std::chrono::seconds(10);
  auto last = Clock::now();
  while (Clock::now() < give_up && !impl_->master_closed) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(last + quiet - Clock::now());
    if (left.count() <= 0) break;
    if (impl_->pump(left)) last = Clock::now();
  }
  impl_->try_reap();
}

std::string PtyScreen::row_text(int row) const {
  if (row < 1 || row > impl_->rows) return std::string();
  return impl_->row_text(row);
}

std::string PtyScreen::screen_text() const {
  std::string out;
  for (int r = 1; r <= impl_->rows; ++r) {
    std::string line = impl_->row_text(r);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
  }
  return out;
}

Cell PtyScreen::cell(int row, int col) const {
  Cell out;
  VTermPos pos;
  pos.row = row - 1;
  pos.col = col - 1;
  VTermScreenCell c;
  if (!vterm_screen_get_cell(impl_->screen, pos, &c)) return out;
  if (c.chars[0] == 0 || c.chars[0] == static_cast<uint32_t>(-1)) {
    out.chars.push_back(U' ');
  } else {
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i)
      out.chars += static_cast<char32_t>(c.chars[i]);
  }
  out.fg = impl_->colour_index(c.fg, true);
  out.bg = impl_->colour_index(c.bg, false);
  out.bold = c.attrs.bold;
  out.blink = c.attrs.blink;
  out.reverse = c.attrs.reverse;
  return out;
}

std::pair<int, int> PtyScreen::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(impl_->state, &pos);
  return {pos.row + 1, pos.col + 1};
}

void PtyScreen::resize(int rows, int cols) {
  impl_->read_available();  // what was written for the old size is drawn at the old size
  impl_->rows = rows;
  impl_->cols = cols;
  vterm_set_size(impl_->vt, rows, cols);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ::ioctl(impl_->master, TIOCSWINSZ, &ws);  // the kernel signals SIGWINCH to the program
}

int PtyScreen::wait_exit(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!impl_->reaped) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return -1;
    if (impl_->master_closed) {
      // Output is done; the process may still be finishing.
      impl_->try_reap();
      if (!impl_->reaped) ::poll(nullptr, 0, static_cast<int>(std::min<long>(left.count(), 5)));
      continue;
    }
    impl_->pump(std::min(left, std::chrono::milliseconds(50)));
  }
  // Take what the program wrote last (a child of it may still hold the terminal: not for long).
  auto drain_until = std::min(deadline, Clock::now() + std::chrono::milliseconds(500));
  while (!impl_->master_closed && Clock::now() < drain_until) {
    if (!impl_->pump(std::chrono::milliseconds(20))) break;
  }
  return impl_->status;
}

bool PtyScreen::exited() {
  impl_->try_reap();
  return impl_->reaped;
}

pid_t PtyScreen::pid() const {
  return impl_->pid;
}

const std::string& PtyScreen::raw_output() const {
  return impl_->raw;
}

std::size_t PtyScreen::output_size() const {
  return impl_->raw.size();
}

std::string PtyScreen::output_since(std::size_t mark) const {
  return mark < impl_->raw.size() ? impl_->raw.substr(mark) : std::string();
}

}  // namespace owl::testing
