// The address of the fatal report names the program's failing call: its last four digits are
// the line of that call, whichever service failed and however deep inside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "services/console/commands.h"
#include "services/console/console.h"
#include "services/drive/drive.h"
#include "services/drive/files.h"
#include "services/text.h"
#include "tests/support/death.h"
#include "tests/support/fake_host.h"

namespace owl {
namespace {

namespace fs = std::filesystem;

std::string at_line(unsigned line) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", line & 0xFFFFu);
  return std::string(" at address [0-9A-F]{4}:") + digits + "\r\n$";
}

// Standard input at its end, so that the run is in stream mode and input_line finds no line.
void quiet_input() {
  const int null = ::open("/dev/null", O_RDONLY);
  ::dup2(null, 0);
}

// One line each: the report must name the line the statement stands on.
#define EXPECT_FAILS_HERE(statement, number)                        \
  EXPECT_EXIT(OWL_WITH_STDOUT_ON_STDERR({                           \
                quiet_input();                                      \
                statement;                                          \
              }),                                                   \
              ::testing::ExitedWithCode(number), at_line(__LINE__)) \
      << #statement

class FaultAddressDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/owl-address-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    old_cwd_ = fs::current_path();
    fs::current_path(folder_);
    host::testing::forget_start_folder();
  }
  void TearDown() override {
    close_all();
    host::testing::forget_start_folder();
    fs::current_path(old_cwd_);
    fs::remove_all(folder_);
  }
  fs::path folder_;
  fs::path old_cwd_;
};

class ClosingFails : public testing::ForwardingDisk {
 public:
  Fault close(host::Handle file) override {
    const Fault closed = ForwardingDisk::close(file);
    return fails ? Fault::io : closed;
  }
  bool fails = true;
};

TEST_F(FaultAddressDeathTest, SameServiceOnTwoLinesGivesTwoAddresses) {
  EXPECT_FAILS_HERE(set_color(32), 5);
  EXPECT_FAILS_HERE(set_color(0, 16), 5);
  EXPECT_FAILS_HERE(read_at(1, 0), 63);
  EXPECT_FAILS_HERE(read_at(9, 1), 52);
}

TEST_F(FaultAddressDeathTest, EveryFailingServiceNamesItsCaller) {
  EXPECT_FAILS_HERE(open_binary("", 1), 52);
  EXPECT_FAILS_HERE(open_binary("NODIR\\X", 1), 76);  // found by the host, deep inside
  EXPECT_FAILS_HERE(write_at(9, 1, "x"), 52);
  EXPECT_FAILS_HERE(find_byte(1, 0, 5, 0), 63);
  // A file closes on the disk it was opened on: opened under the fake, closed by it.
  ClosingFails closing;
  host::install({.disk = &closing});
  open_binary("F", 1);
  EXPECT_FAILS_HERE(close_all(), 75);
  closing.fails = false;  // the death test's child failed; here the file still has to close
  close_all();
  host::install({});
  EXPECT_FAILS_HERE(first_byte(""), 5);
  EXPECT_FAILS_HERE(mid_text("abc", 0, 1), 5);
  EXPECT_FAILS_HERE(round_long(1e12), 5);
  EXPECT_FAILS_HERE(join_text({std::string(kMaxTextLength, 'a'), "b"}), 5);
  EXPECT_FAILS_HERE(run_command(std::string(125, 'x')), 5);
  EXPECT_FAILS_HERE(input_line("Name"), 62);
}

}  // namespace
}  // namespace owl
