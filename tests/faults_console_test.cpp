// The console's end of a run against hostile input and outside events: bytes that must not
// reach a command, signals that end the run and its child, an interpreter that cannot start.
// Every file of the folder is compared afterwards, byte for byte.
#include <gtest/gtest.h>

#include "tests/faults_fixture.h"

namespace owl::faults {
namespace {

// A NUL cuts a command text on its way to the interpreter: the name typed with one must not
// turn into a copy onto the game's executable.
TEST(HostileInput, ControlBytesInATypedNameNeverReachACommand) {
  const std::string names[] = {
      std::string("NITE.FIL VYR.EXE\0", 17),
      std::string("NITE.FIL VYR.EXE\0\0 x", 20),
      std::string("NITE.FIL VYR.EXE\x01", 17),
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(::testing::PrintToString(name));
    TempFolder temp;
    const fs::path folder = temp / "demo";
    make_demo(folder);
    const Snapshot before = snapshot(folder);
    const Ran ran = run(scripted("owlpatch", folder, "f" + name + "\n\n"));
    EXPECT_FALSE(has(ran.output, "1 file(s) copied")) << ran.output;
    EXPECT_EQ(snapshot(folder), before) << ran.output;
  }
}

}  // namespace
}  // namespace owl::faults
