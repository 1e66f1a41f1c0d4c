#include "tests/support/launch.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "tests/support/temp_files.h"

extern char** environ;

namespace owl::testing {

namespace {

std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The <= keeps an empty last entry, which means the current folder: "/bin:" tries /bin/name,
  // then ./name.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return name;
}

// The pointers lead into the strings' own buffers, so the texts must outlive the list and stay
// unchanged.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (const std::string& text : texts) list.push_back(const_cast<char*>(text.c_str()));
  list.push_back(nullptr);
  return list;
}

// Puts the descriptor at the number, open into the program (not closed at its start).
void put_at(int fd, int number) {
  // dup2 onto the same number does nothing and would leave close-on-exec set; a real duplicate
  // starts with it clear.
  if (fd == number) {
    ::fcntl(fd, F_SETFD, 0);
  } else {
    ::dup2(fd, number);
  }
}

// A folder every user may enter and read, removed at the end of the test process (not at the
// exit of a forked child).
class OpenFolder {
 public:
  OpenFolder() : owner_(::getpid()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "owl_as_user-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    open_to_every_user(path_);
  }
  ~OpenFolder() {
    std::error_code ignored;
    if (::getpid() == owner_) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  pid_t owner_;
};

}  // namespace

// The superuser's build may lie in a folder only it can enter (a home folder of mode 700, as
// most images make it): the ordinary user runs a copy of the program, with a copy of the owlcmd
// beside it that the program starts, in a folder that user can reach.
std::string program_for(const std::string& program, bool as_ordinary_user) {
  if (!as_ordinary_user || ::geteuid() != 0 || program.find('/') == std::string::npos) {
    return program;
  }
  namespace fs = std::filesystem;
  static OpenFolder folder;
  static std::map<std::string, std::string> copies;
  const auto known = copies.find(program);
  if (known != copies.end()) return known->second;
  const fs::path source(program);
  const fs::path into = folder.path() / std::to_string(copies.size());
  fs::create_directory(into);
  open_to_every_user(into);
  for (const fs::path& file : {source, source.parent_path() / "owlcmd"}) {
    if (fs::exists(file)) fs::copy_file(file, into / file.filename());
  }
  return copies[program] = (into / source.filename()).string();
}

bool limit_child(rlim_t file_size_limit, rlim_t open_files_limit, bool as_ordinary_user) {
  if (file_size_limit != RLIM_INFINITY) {
    const rlimit limit{file_size_limit, file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  }
  if (open_files_limit != RLIM_INFINITY) {
    const rlimit limit{open_files_limit, open_files_limit};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  }
  // An ordinary user runs the program as they are; only the superuser has to drop its rights.
  return !as_ordinary_user || ::geteuid() != 0 ||
         (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
}

ChildImage child_image(const std::vector<std::string>& argv, const EnvironmentChanges& changes) {
  ChildImage image;
  image.program = find_program(argv.at(0));
  image.args = argv;
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  for (const auto& [name, value] : env) image.environment.push_back(name + "=" + value);
  // Pointers are taken once both lists are complete, since a later push_back could move the
  // strings.
  image.argv = pointers(image.args);
  image.envp = pointers(image.environment);
  return image;
}

void run_child(const ChildImage& image, const std::filesystem::path& cwd) {
  // Blocked and ignored signals survive an exec, so both are reset here.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s :
       {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH})
    signal(s, SIG_DFL);
  if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) _exit(126);
  ::execve(image.program.c_str(), image.argv.data(), image.envp.data());
  // _exit skips the exit handlers and stdio buffers that the fork copied from the test.
  _exit(127);
}

Started start(const Launch& launch) {
  std::vector<std::string> argv = launch.argv;
  argv.at(0) = program_for(argv[0], launch.as_ordinary_user);
  const ChildImage image = child_image(argv, launch.env);
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int in[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return {};
  if (launch.errors == Errors::apart && ::pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int input = launch.input_file ? ::open(launch.input_file->c_str(), O_RDONLY) : in[0];
    const int output = launch.output_file
                           ? ::open(launch.output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                           : out[1];
    if (input < 0 || output < 0) _exit(126);
    put_at(input, 0);
    put_at(output, 1);
    if (launch.errors == Errors::with_output) put_at(out[1], 2);
    if (launch.errors == Errors::apart) put_at(err[1], 2);
    if (launch.stray_descriptor >= 0) {
      const int stray = ::open("/dev/null", O_RDONLY);
      if (stray < 0) _exit(126);
      put_at(stray, launch.stray_descriptor);
    }
    if (launch.umask) ::umask(*launch.umask);
    if (!limit_child(launch.file_size_limit, launch.open_files_limit, launch.as_ordinary_user)) {
      _exit(126);
    }
    run_child(image, launch.cwd);
  }
  ::close(out[1]);
  ::close(in[0]);
  if (err[1] >= 0) ::close(err[1]);
  // The scripted keys are a few bytes: they fit in the pipe at once.
  if (!launch.input.empty()) {
    const ssize_t put = ::write(in[1], launch.input.data(), launch.input.size());
    EXPECT_EQ(put, static_cast<ssize_t>(launch.input.size()));
  }
  Started started{pid, out[0], err[0], in[1]};
  if (!launch.keep_input_open) {
    ::close(in[1]);
    started.input_fd = -1;
  }
  return started;
}

Ran finish(const Started& started) {
  Ran ran;
  pollfd fds[2] = {{started.output_fd, POLLIN, 0}, {started.errors_fd, POLLIN, 0}};
  std::string* into[2] = {&ran.output, &ran.errors};
  char buffer[4096];
  // Both pipes are drained together, so a program filling one cannot block while the other is
  // being read. poll skips a negative descriptor, which marks a stream as absent or ended.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a hang-up without data must reach the read of
      // 0 that closes the stream.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  // An input kept open is closed only after the output ends, so the program must not wait for end
  // of input to finish.
  if (started.input_fd >= 0) ::close(started.input_fd);
  int status = 0;
  ::waitpid(started.pid, &status, 0);
  ran.wait_status = status;
  // Exit status 3 gives 3; an end by SIGKILL (9) gives 137.
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ran;
}

bool wait_for_count(const Started& started, std::string& seen, std::string_view piece,
                    std::size_t count, std::chrono::steady_clock::duration bound) {
  auto times = [&] {
    std::size_t n = 0;
    for (std::size_t at = seen.find(piece); at != std::string::npos;
         at = seen.find(piece, at + 1)) {
      ++n;
    }
    return n;
  };
  const auto until = std::chrono::steady_clock::now() + bound;
  while (times() < count && std::chrono::steady_clock::now() < until) {
    pollfd ready{started.output_fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(started.output_fd, buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  return times() >= count;
}

bool strace_can_trace() {
  return std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0;
}

}  // namespace owl::testing
