// Placeholder until the console lands: enough for the other services to link.
#include "services/console.h"

#include <cstdio>
#include <cstdlib>

#include "services/errors.h"

namespace owl {
namespace detail {
std::atomic<int> break_pending{0};
void stop_on_break() { std::_Exit(130); }
}  // namespace detail

void fatal_error(int number, std::source_location) {
  std::fprintf(stdout, "\r\n%s\r\n", std::string(error_message(number)).c_str());
  std::fflush(stdout);
  std::_Exit(number);
}
}  // namespace owl
