// The POSIX host's child programs (fork and exec, no shell, no descriptor of ours inherited;
// the child ends with its parent).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include "services/host/host.h"

namespace owl::host::posix {

class PosixProcesses final : public Processes {
 public:
  ~PosixProcesses() override;
  Fault start(const std::string& program, const std::vector<std::string>& argv, bool empty_input,
              std::string& reason) override;
  std::size_t read_output(char* buffer, std::size_t size) override;
  Ending wait() override;
  std::string own_folder() override;
  std::string environment(const std::string& name) override;

 private:
  Ending finish();
  bool child_has_ended();
  pid_t pid_ = -1;
  int output_fd_ = -1;
  bool child_ended_ = false;        // the child itself has ended (not yet reaped)
  std::size_t left_after_end_ = 0;  // bytes still taken from the pipe once it has
  struct sigaction interrupt_before_ {};
  bool interrupt_held_ = false;
};

}  // namespace owl::host::posix
