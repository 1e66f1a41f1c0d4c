// read_at at every position of a 1.5 MB file, as the patcher's scan calls it, write_at of a
// record at every fourth, and the skip search over the same range.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "services/drive/files.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kPositions = 1500000;

// A scratch start folder holding one 1.5 MB file of random bytes, opened as file 1.
class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/owl-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    folder_ = pattern;
    fs::current_path(folder_);
    std::mt19937 random(1);
    std::string bytes(kPositions, '\0');
    for (char& b : bytes) b = static_cast<char>(random() % 255 + 1);  // no zero byte
    std::ofstream("VYR.EXE", std::ios::binary) << bytes;
    owl::open_binary("VYR.EXE", 1);
  }
  ~Scratch() {
    owl::close_all();
    fs::current_path("/");
    fs::remove_all(folder_);
  }

 private:
  fs::path folder_;
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

void BM_ReadAtEveryPosition(benchmark::State& state) {
  scratch();
  for (auto _ : state) {
    unsigned sum = 0;
    for (std::int32_t p = 1; p <= kPositions; ++p) {
      sum += static_cast<unsigned char>(owl::read_at(1, p)[0]);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["per_call"] = benchmark::Counter(
      kPositions, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadAtEveryPosition)->Unit(benchmark::kMillisecond);

// write_at of a 4-byte record at every position, the file's own bytes, so that it stays the
// same; they stay in the window until the close.
void BM_WriteAtEveryPosition(benchmark::State& state) {
  scratch();
  const std::string record = owl::read_at(1, 1);
  for (auto _ : state) {
    for (std::int32_t p = 1; p <= kPositions - 3; p += 4) owl::write_at(1, p, record);
    benchmark::ClobberMemory();
  }
  state.counters["per_call"] = benchmark::Counter(
      kPositions / 4, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WriteAtEveryPosition)->Unit(benchmark::kMillisecond);

// The search for a byte the file does not hold: every position up to the end is looked at,
// then the first position past the end holds a zero only for value 0.
void BM_FindByteOverTheFile(benchmark::State& state) {
  scratch();
  for (auto _ : state) {
    benchmark::DoNotOptimize(owl::find_byte(1, 1, kPositions + 3, 0));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPositions);
}
BENCHMARK(BM_FindByteOverTheFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
