// The host: every outside effect of the services (files and folders, child programs, the
// clock, the terminal and signals) behind one set of interfaces in DOS and program terms, with
// one implementation per host in services/host/<host>/ and one way for tests to put a fake in
// front of it.
#pragma once

namespace owl::host {

// Files and folders.

// Child programs.

// The clock.

// The terminal, its modes and the signals.

// The host in use, and installing a fake.

}  // namespace owl::host
