// The test's side of gate_interpreter: two fifos that hold the interpreter at a command until
// the test lets it go, with no sleep and no polling loop.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

namespace owl::testing {

class Gate {
 public:
  // Fifos in the folder (not the game's); the interpreter is held at commands whose first word
  // is command, and then does what end says (gate_interpreter's GATE_END).
  Gate(const std::filesystem::path& folder, const std::string& command, const std::string& end);
  // Closes the gate: an interpreter still waiting at it ends with nothing run.
  ~Gate();
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // The variables that make the interpreter the gated one (COMSPEC included).
  std::map<std::string, std::string> environment() const;

  // Waits until the interpreter stands at the gate and gives its process number; -1 when the
  // watched process (the program that would start it) ended first.
  pid_t wait_ready(pid_t watched);

  // Lets one held command go on; opened before it comes, that command passes without a wait.
  void open();

 private:
  std::filesystem::path ready_, open_;
  std::string command_, end_;
  int ready_fd_ = -1, open_fd_ = -1;
  std::string got_;
};

}  // namespace owl::testing
