// Death tests see only standard error; the fatal report goes to standard output. This runs a
// statement with standard output sent to standard error, so its report can be matched.
#pragma once

#include <unistd.h>

#define OWL_WITH_STDOUT_ON_STDERR(statement) \
  do {                                       \
    ::dup2(2, 1);                            \
    statement;                               \
  } while (0)
