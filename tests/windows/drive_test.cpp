// The shared lookup of the drive on the Windows host: the host's device names are refused
// with 68 before the disk is asked anything about them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/drive/dos_name.h"
#include "services/drive/drive.h"
#include "services/host/host.h"

namespace owl {
namespace {

// A disk with one folder GAME and no files, that notes every path it is asked about.
class RecordingDisk final : public host::Disk {
 public:
  // Holds the paths in call order. Only the calls that take a path add to it: the handle calls
  // refuse without a trace, and the start folder calls leave nothing either.
  std::vector<std::string> asked;

  host::Fault list(const std::string& folder, std::vector<std::string>& names) override {
    asked.push_back(folder);
    names.clear();
    // The root may be named "." or by an empty string. A listing of GAME, or of a folder that does
    // not exist, also succeeds but comes back empty.
    if (folder == "." || folder.empty()) names.push_back("GAME");
    return host::Fault::none;
  }
  host::Fault entry_facts(const std::string& path, host::Facts& facts) override {
    return facts_for(path, facts);
  }
  host::Fault facts(const std::string& path, host::Facts& facts) override {
    return facts_for(path, facts);
  }
  host::Fault resolve_beneath(const std::string& path, std::string&) override { return note(path); }
  host::Fault create(const std::string& path) override { return note(path); }
  host::Fault open(const std::string& path, host::Access, host::Handle&) override {
    return note(path);
  }
  host::Fault facts_of(host::Handle, host::Facts&) override { return host::Fault::refused; }
  host::Fault read_at(host::Handle, std::uint64_t, void*, std::size_t, std::size_t&) override {
    return host::Fault::refused;
  }
  host::Fault write_at(host::Handle, std::uint64_t, const void*, std::size_t,
                       std::size_t&) override {
    return host::Fault::refused;
  }
  host::Fault sync(host::Handle) override { return host::Fault::refused; }
  host::Fault sync_entry(const std::string& path) override { return note(path); }
  host::Fault close(host::Handle) override { return host::Fault::refused; }
  host::Fault remove(const std::string& path) override { return note(path); }
  host::CopyResult replace_with_copy(host::Handle, const std::string& path,
                                     host::CopyWay) override {
    return {note(path), host::CopyStage::start};
  }
  host::Fault lock_start_folder() override { return host::Fault::unsupported; }
  void unlock_start_folder() override {}
  host::Fault start_folder_path(std::string&) override { return host::Fault::unsupported; }

 private:
  // Notes the path first and refuses afterwards, so an attempt to open, create or remove something
  // is seen by the test although it fails.
  host::Fault note(const std::string& path) {
    asked.push_back(path);
    return host::Fault::refused;
  }
  host::Fault facts_for(const std::string& path, host::Facts& facts) {
    asked.push_back(path);
    // GAME is known with and without a trailing slash, in capitals only. The facts are reset
    // before the kind is set, so nothing the caller left in them survives.
    if (path == "." || path.empty() || path == "GAME" || path == "GAME/") {
      facts = host::Facts{};
      facts.kind = host::Kind::folder;
      return host::Fault::none;
    }
    // NITE.FIL and CONSOLE.TXT end here, yet their cases expect error 0: a last component that
    // does not exist is no error of the lookup.
    return host::Fault::missing;
  }
};

TEST(WindowsDrive, DeviceNamesAreRefusedWith68BeforeTheDiskIsAsked) {
  struct Case {
    const char* text;
    int error;
    bool asked_about_it;  // whether the disk hears of the last component
  };
  const std::vector<Case> cases = {
      {"NUL", 68, false},           {"GAME\\nul.txt", 68, false},
      {"con\\FILE.TXT", 68, false}, {"GAME\\COM1.BIN", 68, false},
      {"GAME\\LPT9", 68, false},    {"GAME\\NITE.FIL", 0, true},
      {"CONSOLE.TXT", 0, true},
  };
  for (const Case& k : cases) {
    // A new disk for each case keeps the paths of one lookup out of the next one's check.
    RecordingDisk disk;
    host::Host fakes;
    fakes.disk = &disk;
    host::install(fakes);
    const dos::Name name = dos::parse_name(k.text);
    // Parsing must accept the device names too, otherwise the 68 below would not be the lookup's
    // own answer.
    ASSERT_EQ(name.error, 0) << k.text;
    const drive::Place place = drive::find(name);
    host::install({});
    EXPECT_EQ(place.error, k.error) << k.text;
    bool asked = false;
    // Only the end of each path is compared, so both NITE.FIL and GAME/NITE.FIL count. For
    // GAME\nul.txt the disk may hear of GAME on the way without failing the case; for con\FILE.TXT
    // it must not hear of FILE.TXT, though the device name is the folder.
    const std::string last = drive::host_form(name.components.back());
    for (const std::string& path : disk.asked) asked = asked || path.ends_with(last);
    EXPECT_EQ(asked, k.asked_about_it) << k.text;
  }
}

}  // namespace
}  // namespace owl
