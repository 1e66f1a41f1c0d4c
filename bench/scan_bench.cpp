// The signature scan over a 1.6 MB working copy with 16 planted signatures, through the file
// services as owlpatch runs it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "patcher/scan.h"
#include "services/drive/files.h"

namespace {

const std::array<int, 4> kSignature = {0xC7, 0x06, 0x3E, 0x1A};
// The record is the signature itself, so the file is the same before every iteration.
const std::string kRecord = "\xC7\x06\x3E\x1A";

void make_working_copy() {
  static bool made = false;
  if (made) return;
  made = true;
  std::string folder = (std::filesystem::temp_directory_path() / "scan_bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) std::abort();
  std::filesystem::current_path(folder);
  std::vector<std::uint8_t> bytes(1'600'000);
  std::uint64_t state = 12345;
  for (auto& b : bytes) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    b = static_cast<std::uint8_t>(state >> 56);
  }
  auto signature_at = [&](std::size_t i) {
    for (std::size_t k = 0; k < 4; ++k) {
      if (bytes[i + k] != kSignature[k]) return false;
    }
    return true;
  };
  for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
    if (signature_at(i)) bytes[i] ^= 0xFF;
  }
  for (std::size_t m = 0; m < 16; ++m) {
    for (std::size_t k = 0; k < 4; ++k) {
      bytes[12'345 + m * 91'234 + k] = static_cast<std::uint8_t>(kSignature[k]);
    }
  }
  std::ofstream("NIGHTVYR.EXE", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
}

// Open, scan 1..1,500,000, close: what one run of owlpatch does with the working copy.
void BM_ScanWorkingCopy(benchmark::State& state) {
  make_working_copy();
  for (auto _ : state) {
    owl::ScanCounts counts;
    owl::open_binary("NIGHTVYR.EXE", 1);
    owl::scan_and_patch(1, kSignature, kRecord, kRecord, counts);
    owl::close_all();
    if (counts.patch_count != 16) state.SkipWithError("expected 16 matches");
    benchmark::DoNotOptimize(counts);
  }
}
BENCHMARK(BM_ScanWorkingCopy)->Unit(benchmark::kMillisecond);

// The worst case: a 1.6 MB working copy of one repeated byte, whose signature and records are
// that byte, so that every position matches and is written.
void BM_ScanEveryPositionMatches(benchmark::State& state) {
  make_working_copy();
  const std::array<int, 4> same = {0x5A, 0x5A, 0x5A, 0x5A};
  const std::string record(4, '\x5A');
  std::ofstream("SAMEBYTE.EXE", std::ios::binary) << std::string(1'600'000, '\x5A');
  for (auto _ : state) {
    owl::ScanCounts counts;
    owl::open_binary("SAMEBYTE.EXE", 1);
    owl::scan_and_patch(1, same, record, record, counts);
    owl::close_all();
    if (counts.patch_count != 1'500'000) state.SkipWithError("expected every position to match");
    benchmark::DoNotOptimize(counts);
  }
}
BENCHMARK(BM_ScanEveryPositionMatches)->Unit(benchmark::kMillisecond);

// The scan alone, on a file that stays open.
void BM_ScanOnly(benchmark::State& state) {
  make_working_copy();
  owl::open_binary("NIGHTVYR.EXE", 1);
  for (auto _ : state) {
    owl::ScanCounts counts;
    owl::scan_and_patch(1, kSignature, kRecord, kRecord, counts);
    if (counts.patch_count != 16) state.SkipWithError("expected 16 matches");
    benchmark::DoNotOptimize(counts);
  }
  owl::close_all();
}
BENCHMARK(BM_ScanOnly)->Unit(benchmark::kMillisecond);

// The run's steps after the copy command, in the process: the comparison of the working copy
// with the typed file, then open, scan, sync and close of the working copy.
void BM_CompareScanSync(benchmark::State& state) {
  make_working_copy();
  std::filesystem::copy_file("NIGHTVYR.EXE", "TYPED.EXE",
                             std::filesystem::copy_options::overwrite_existing);
  for (auto _ : state) {
    if (!owl::same_bytes("TYPED.EXE", "NIGHTVYR.EXE")) state.SkipWithError("expected equal");
    owl::ScanCounts counts;
    owl::open_binary("NIGHTVYR.EXE", 1);
    owl::scan_and_patch(1, kSignature, kRecord, kRecord, counts);
    owl::sync_file(1);
    owl::close_all();
    if (counts.patch_count != 16) state.SkipWithError("expected 16 matches");
  }
}
BENCHMARK(BM_CompareScanSync)->Unit(benchmark::kMillisecond);

// The comparison alone.
void BM_Compare(benchmark::State& state) {
  make_working_copy();
  std::filesystem::copy_file("NIGHTVYR.EXE", "TYPED.EXE",
                             std::filesystem::copy_options::overwrite_existing);
  for (auto _ : state) {
    if (!owl::same_bytes("TYPED.EXE", "NIGHTVYR.EXE")) state.SkipWithError("expected equal");
  }
}
BENCHMARK(BM_Compare)->Unit(benchmark::kMillisecond);

// The second pass after a scan that found nothing: the count of the common record's places,
// on a file that stays open (here the record is the signature: 16 places).
void BM_CountRecordPlaces(benchmark::State& state) {
  make_working_copy();
  owl::open_binary("NIGHTVYR.EXE", 1);
  for (auto _ : state) {
    const int places = owl::count_record_places(1, kRecord);
    if (places != 16) state.SkipWithError("expected 16 places");
    benchmark::DoNotOptimize(places);
  }
  owl::close_all();
}
BENCHMARK(BM_CountRecordPlaces)->Unit(benchmark::kMillisecond);

// The count's worst cases: a record at every position of the file, and a zero record over a
// file of 10 bytes, so that every position past its end is a place.
void BM_CountEveryPositionHolds(benchmark::State& state) {
  make_working_copy();
  std::ofstream("SAMEBYTE.EXE", std::ios::binary) << std::string(1'600'000, '\x5A');
  owl::open_binary("SAMEBYTE.EXE", 1);
  for (auto _ : state) {
    const int places = owl::count_record_places(1, std::string(4, '\x5A'));
    if (places != 1'500'000) state.SkipWithError("expected every position");
    benchmark::DoNotOptimize(places);
  }
  owl::close_all();
}
BENCHMARK(BM_CountEveryPositionHolds)->Unit(benchmark::kMillisecond);

void BM_CountZeroRecordPastTheEnd(benchmark::State& state) {
  make_working_copy();
  std::ofstream("SHORT.EXE", std::ios::binary) << std::string(10, '\x5A');
  owl::open_binary("SHORT.EXE", 1);
  for (auto _ : state) {
    const int places = owl::count_record_places(1, std::string(4, '\0'));
    if (places != 1'500'000 - 10) state.SkipWithError("expected every position past the end");
    benchmark::DoNotOptimize(places);
  }
  owl::close_all();
}
BENCHMARK(BM_CountZeroRecordPastTheEnd)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
