// The signature scan on real files, against a plain model of the per-position loop.
#include "patcher/scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "patcher/program_info.h"
#include "services/console/console.h"
#include "services/drive/files.h"
#include "tests/support/reference_scan.h"

namespace owl {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The drive's root is the folder the process is in at its first file operation: move into a
// fresh folder once, before any case runs.
void enter_drive_folder() {
  static const std::filesystem::path folder = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "scan_test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    std::filesystem::current_path(tmpl);
    return std::filesystem::path(tmpl);
  }();
  (void)folder;
}

// The scan's model on the bytes in memory: the patched bytes and the number of matches.
struct ModelResult {
  Bytes file;
  int matches = 0;
};
// A break stops it before position last + 1.
ModelResult model_scan(Bytes file, const std::array<int, 4>& s, const Bytes& mode_record,
                       const Bytes& common_record, std::int64_t last = 1'500'000) {
  const int matches =
      reference::scan(file, s, mode_record, common_record, std::numeric_limits<int>::max(),
                      static_cast<std::size_t>(last));
  return {std::move(file), matches};
}

Bytes noise(std::size_t size, std::uint32_t seed) {
  Bytes b(size);
  for (auto& x : b) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<std::uint8_t>((seed >> 24) | 0x80u);  // never below 0x80: no signature byte
  }
  return b;
}

void put(Bytes& b, std::int64_t position, const Bytes& what) {
  if (std::ssize(b) < position - 1 + std::ssize(what)) {
    b.resize(static_cast<std::size_t>(position - 1 + std::ssize(what)), 0);
  }
  std::copy(what.begin(), what.end(), b.begin() + (position - 1));
}

const std::array<int, 4> kSig = {0x11, 0x22, 0x33, 0x44};
const Bytes kSigBytes = {0x11, 0x22, 0x33, 0x44};
const Bytes kMode = {'m', 'o', 'd', 'e'};
const Bytes kCommon = {'c', 'o', 'm', 'n'};

Bytes planted(std::size_t size, std::vector<std::int64_t> positions) {
  Bytes b = noise(size, 7);
  for (auto p : positions) put(b, p, kSigBytes);
  return b;
}
std::vector<std::int64_t> every(int count, std::int64_t step) {
  std::vector<std::int64_t> v;
  for (int i = 0; i < count; ++i) v.push_back(1 + i * step);
  return v;
}

struct Case {
  const char* what;
  std::array<int, 4> signature;
  Bytes mode_record, common_record;
  std::function<Bytes()> file;
  int expected_matches;
  std::size_t expected_size;
};

std::vector<Case> cases() {
  return {
      {"no match", kSig, kMode, kCommon, [] { return noise(5000, 1); }, 0, 5000},
      {"match at position 1", kSig, kMode, kCommon, [] { return planted(100, {1}); }, 1, 100},
      {"match at the bound is found", kSig, kMode, kCommon,
       [] { return planted(1'500'010, {1'500'000}); }, 1, 1'500'010},
      {"match just past the bound is not looked for", kSig, kMode, kCommon,
       [] { return planted(1'500'010, {1'500'001}); }, 0, 1'500'010},
      {"overlapping matches",
       {7, 7, 7, 7},
       {7, 7, 7, 7},
       {7, 7, 7, 7},
       [] { return Bytes{1, 7, 7, 7, 7, 7, 7, 1}; },
       3,
       8},
      {"record forms the signature at p+1",
       kSig,
       kMode,
       {0x55, 0x11, 0x22, 0x33},
       [] {
         Bytes b = planted(64, {10});
         b[13] = 0x44;
         return b;
       },
       2,
       64},
      {"record forms the signature at p+3",
       kSig,
       kMode,
       {'x', 'x', 'x', 0x11},
       [] {
         Bytes b = planted(64, {20});
         put(b, 24, {0x22, 0x33, 0x44});
         return b;
       },
       2,
       64},
      {"fewer than ten matches", kSig, kMode, kCommon, [] { return planted(9000, every(9, 1000)); },
       9, 9000},
      {"exactly sixteen matches", kSig, kMode, kCommon,
       [] { return planted(1'600'000, every(16, 93'001)); }, 16, 1'600'000},
      {"more than sixteen matches", kSig, kMode, kCommon,
       [] { return planted(30'000, every(21, 1400)); }, 21, 30'000},
      {"window past the end matches zeros and grows the file",
       {0x11, 0x22, 0, 0},
       kMode,
       kCommon,
       [] {
         Bytes b = noise(50, 3);
         b[48] = 0x11;
         b[49] = 0x22;
         return b;
       },
       1,
       52},
      {"empty working copy", kSig, kMode, kCommon, [] { return Bytes{}; }, 0, 0},
      {"every position matches: one repeated byte, records of it too",
       {0x5A, 0x5A, 0x5A, 0x5A},
       {0x5A, 0x5A, 0x5A, 0x5A},
       {0x5A, 0x5A, 0x5A, 0x5A},
       [] { return Bytes(1'600'000, 0x5A); },
       1'500'000,
       1'600'000},
      {"every position matches, and every record shows in its first byte",
       {0x5A, 0x5A, 0x5A, 0x5A},
       {0x4D, 0x5A, 0x5A, 0x5A},
       {0x43, 0x5A, 0x5A, 0x5A},
       [] { return Bytes(1'600'000, 0x5A); },
       1'500'000,
       1'600'000},
      {"zero signature grows a short file to the bound",
       {0, 0, 0, 0},
       {0, 0, 0, 0},
       {0, 0, 0, 0},
       [] { return noise(10, 5); },
       1'500'000 - 10,
       1'500'003},
  };
}

Bytes read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& name, const Bytes& b) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), std::ssize(b));
}

std::string text_of(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

TEST(Scan, EqualsThePerPositionLoopOnRealFiles) {
  enter_drive_folder();
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    const Bytes original = c.file();
    write_file("WORK.EXE", original);
    ModelResult expected = model_scan(original, c.signature, c.mode_record, c.common_record);
    ASSERT_EQ(expected.matches, c.expected_matches) << "the case is not what it says";
    ASSERT_EQ(expected.file.size(), c.expected_size);

    ScanCounts counts;
    open_binary("WORK.EXE", 1);
    scan_and_patch(1, c.signature, text_of(c.mode_record), text_of(c.common_record), counts);
    close_all();

    EXPECT_EQ(counts.match_count, c.expected_matches);
    EXPECT_EQ(counts.patch_count, c.expected_matches);
    const Bytes got = read_file("WORK.EXE");
    EXPECT_EQ(got.size(), expected.file.size());
    EXPECT_TRUE(got == expected.file) << "patched bytes differ from the model";
  }
}

TEST(Scan, TenthMatchGetsTheModeRecordOthersTheCommonOne) {
  enter_drive_folder();
  const auto positions = every(16, 5000);
  write_file("SIXTEEN.EXE", planted(80'000, positions));
  ScanCounts counts;
  open_binary("SIXTEEN.EXE", 1);
  scan_and_patch(1, kSig, text_of(kMode), text_of(kCommon), counts);
  close_all();
  const Bytes got = read_file("SIXTEEN.EXE");
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const Bytes at(got.begin() + (positions[i] - 1), got.begin() + (positions[i] + 3));
    EXPECT_EQ(text_of(at), text_of(i == 9 ? kMode : kCommon)) << "match " << i + 1;
  }
  EXPECT_EQ(counts.patch_count, 16);
}

// The second pass after a scan that found nothing: the places of a record, overlaps counted,
// as far as the scan looks, zero past the end; the file is only read.
TEST(Scan, RecordPlacesAreCountedAsThePlainLoopCountsThemAndNothingIsWritten) {
  enter_drive_folder();
  const struct {
    const char* what;
    Bytes record;
    std::function<Bytes()> file;
    int expected;
  } count_cases[] = {
      {"none", kCommon, [] { return noise(5000, 1); }, 0},
      {"at position 1 and at the bound; past the bound not looked for", kCommon,
       [] {
         Bytes b = noise(1'500'010, 2);
         put(b, 1, kCommon);
         put(b, 1'500'000, kCommon);
         put(b, 1'500'004, kCommon);
         return b;
       },
       2},
      {"overlapping places", {7, 7, 7, 7}, [] { return Bytes{1, 7, 7, 7, 7, 7, 7, 1}; }, 3},
      {"a place that runs past the end matches zeros",
       {'c', 'o', 0, 0},
       [] {
         Bytes b = noise(50, 3);
         put(b, 49, {'c', 'o'});
         return b;
       },
       1},
      {"a copy patched before: fifteen common records and the mode record", kCommon,
       [] {
         Bytes b = noise(1'600'000, 4);
         for (std::int64_t p : every(16, 93'001)) put(b, p, p == 1 + 9 * 93'001 ? kMode : kCommon);
         return b;
       },
       15},
      {"a zero record in a short file: every position past it",
       {0, 0, 0, 0},
       [] { return noise(10, 5); },
       1'500'000 - 10},
      {"an empty file and a record that is not zero", kCommon, [] { return Bytes{}; }, 0},
  };
  for (const auto& c : count_cases) {
    SCOPED_TRACE(c.what);
    const Bytes original = c.file();
    ASSERT_EQ(reference::places(original, c.record), c.expected) << "the case is not what it says";
    write_file("COUNT.EXE", original);
    open_binary("COUNT.EXE", 1);
    EXPECT_EQ(count_record_places(1, text_of(c.record)), c.expected);
    close_all();
    EXPECT_TRUE(read_file("COUNT.EXE") == original) << "the count changed the file";
  }
}

// Ctrl+C at a chosen check_break in the middle of the every-position-matches scan: the run
// ends by the signal, and the file holds exactly the records of the positions before the
// break. At a matching position the loop checks five times: in the skip search, in each of the
// three reads and in the write.
TEST(ScanDeathTest, ABreakInTheMiddleLeavesWhatWasPatchedUpToIt) {
  enter_drive_folder();
  constexpr long kChecksPerPosition = 5;
  const std::array<int, 4> same = {0x5A, 0x5A, 0x5A, 0x5A};
  // Unlike the file in their first byte, so that each write shows, and like it in the rest,
  // so that every position still matches.
  const Bytes mode = {0x4D, 0x5A, 0x5A, 0x5A};
  const Bytes common = {0x43, 0x5A, 0x5A, 0x5A};
  const Bytes original(1'600'000, 0x5A);
  struct Break {
    const char* what;
    std::int64_t done;  // positions wholly scanned before the break
    long check;         // which of the next position's checks breaks, 1..5
  };
  const Break breaks[] = {
      {"in the skip search, early", 3, 1},
      {"in the skip search, halfway", 750'000, 1},
      {"in the first read of the comparison", 123'457, 2},
      {"in the write's own check: counted, not written", 1'000'001, 5},
  };
  for (const Break& b : breaks) {
    SCOPED_TRACE(b.what);
    write_file("BREAK.EXE", original);
    const Bytes expected = model_scan(original, same, mode, common, b.done).file;
    EXPECT_EXIT(
        {
          const int quiet = ::open("/dev/null", O_RDWR);
          ::dup2(quiet, STDIN_FILENO);
          ::dup2(quiet, STDOUT_FILENO);
          start_program(kOwlpatch);
          open_binary("BREAK.EXE", 1);
          detail::break_at_call(b.done * kChecksPerPosition + b.check);
          ScanCounts counts;
          scan_and_patch(1, same, text_of(mode), text_of(common), counts);
          std::_Exit(0);  // the scan ran to its end: no break came
        },
        testing::KilledBySignal(SIGINT), "");
    const Bytes got = read_file("BREAK.EXE");
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the file is not the model stopped after " << b.done;
  }
}

// The count honours a break as the scan does: at a place, the skip search and the read check.
TEST(ScanDeathTest, ABreakStopsTheCountOfRecordPlaces) {
  enter_drive_folder();
  constexpr long kChecksPerPlace = 2;
  const Bytes same = {0x5A, 0x5A, 0x5A, 0x5A};
  const Bytes original(1'600'000, 0x5A);
  write_file("COUNTBRK.EXE", original);
  for (const long calls : {1L, 750'000 * kChecksPerPlace + 1, 1'499'999 * kChecksPerPlace + 2}) {
    SCOPED_TRACE(calls);
    EXPECT_EXIT(
        {
          const int quiet = ::open("/dev/null", O_RDWR);
          ::dup2(quiet, STDIN_FILENO);
          ::dup2(quiet, STDOUT_FILENO);
          start_program(kOwlpatch);
          open_binary("COUNTBRK.EXE", 1);
          detail::break_at_call(calls);
          count_record_places(1, text_of(same));
          std::_Exit(0);  // the count ran to its end: no break came
        },
        testing::KilledBySignal(SIGINT), "");
  }
  EXPECT_TRUE(read_file("COUNTBRK.EXE") == original);
}

}  // namespace
}  // namespace owl
