// owldemo <owlpatch|owlsave> <new folder>: makes a new folder with synthetic files to try a
// program on. The bytes come from a fixed seed; no file of any real game is used.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "services/program_options.h"
#include "tests/support/reference_scan.h"

namespace {

// Builds demo input for one of two programs, chosen by the first argument, in a folder that must
// be new. The command line is checked first, then the folder is made, and only then are files
// generated in memory and written one after another. Noise supplies repeatable filler bytes; for
// owlpatch, signatures and records are laid over that filler, and the executable is tested with
// the reference scan before it reaches the disk. A failure after the folder is made leaves it
// there, so a second run needs another name or the folder deleted.
constexpr owl::ExitStatus statuses[] = {
    {"0", "the folder was made"},
    {"1", "it could not be made or written"},
    {"2", "a command line it cannot take"},
};

constexpr owl::ProgramTexts texts{
    "owldemo",
    "Usage: owldemo owlpatch|owlsave NEW-FOLDER\n"
    "       owldemo --help | --version\n",
    "Makes a new folder with synthetic files to try a program on: VYR.EXE and NITE.FIL for\n"
    "owlpatch, Career04.sve, CareerXX.sve and NIGHT.fil for owlsave. The bytes come from a\n"
    "fixed seed; no file of any real game is used.\n"
    "\n"
    "Run it anywhere; NEW-FOLDER must not exist yet.\n",
    false,
    "Reads:   nothing.\n"
    "Changes: only the new folder it makes; nothing is ever written into a folder that was there.\n"
    "Undo:    delete the new folder.\n",
    statuses,
    false,
    {"Scripted use (then cd demo and run owlpatch there):", "", "owlpatch demo"},
    true,
};

using Bytes = std::vector<std::uint8_t>;

// splitmix64: the same bytes on every host and compiler.
class Noise {
 public:
  explicit Noise(std::uint64_t seed) : state_(seed) {}
  // Advances the state by a fixed step, mixes a copy of it and returns the top 8 bits. Each call
  // moves the sequence on, so an extra draw changes the bytes that follow it.
  std::uint8_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint8_t>((z ^ (z >> 31)) >> 56);
  }
  Bytes bytes(std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = next();
    return b;
  }

 private:
  std::uint64_t state_;
};

constexpr std::array<std::uint8_t, 4> kSignature = {0xC7, 0x06, 0x3E, 0x1A};
constexpr std::array<std::uint8_t, 4> kCommonRecord = {0xB8, 0x01, 0x00, 0x90};
struct ModeRecord {
  std::size_t position;  // 1-based, in NITE.FIL
  std::array<std::uint8_t, 4> record;
};
constexpr ModeRecord kModeRecords[] = {
    {33, {0xB8, 0x03, 0x00, 0x90}},  // full night
    {65, {0xB8, 0x04, 0x00, 0x90}},  // dusk/night
    {97, {0xB8, 0x02, 0x00, 0x90}},  // night/dawn
};
constexpr std::size_t kExeSize = 1'600'000;
constexpr int kPlanted = 16;

// Positions count from 1, so position 1 fills b[0] to b[3]. There is no bounds check: position
// must be at least 1 and position + 3 at most b.size().
void put(Bytes& b, std::size_t position, const std::array<std::uint8_t, 4>& what) {
  for (std::size_t i = 0; i < what.size(); ++i) b[position - 1 + i] = what[i];
}

bool signature_at(const Bytes& b, std::size_t position) {
  for (std::size_t i = 0; i < kSignature.size(); ++i) {
    const std::size_t at = position - 1 + i;
    // Bytes past the end read as 0. The signature holds no 0, so one cut off by the end of the
    // data never matches.
    if ((at < b.size() ? b[at] : 0) != kSignature[i]) return false;
  }
  return true;
}

// How many records the patcher's scan writes into this file with this mode record.
int matches_when_patched(Bytes b, const std::array<std::uint8_t, 4>& mode_record) {
  return owl::reference::scan(b, kSignature, mode_record, kCommonRecord);
}

Bytes synthetic_executable() {
  Noise noise(0x5659522E455845ull);
  Bytes exe = noise.bytes(kExeSize);
  for (std::size_t p = 1; p + 3 <= exe.size(); ++p) {
    // Flipping turns 0xC7 into 0x38, a value found nowhere in the signature, so breaking one match
    // cannot create another.
    if (signature_at(exe, p)) exe[p - 1] ^= 0xFF;  // no signature by accident
  }
  for (int i = 0; i < kPlanted; ++i) {
    // Must come after the clearing loop, which would break these copies too. The last one starts
    // at 12,346 + 15 * 91,234 = 1,380,856, well inside kExeSize; check this again when changing
    // the count, spacing or size.
    put(exe, 12'346 + static_cast<std::size_t>(i) * 91'234, kSignature);
  }
  return exe;
}

Bytes patch_data() {
  Noise noise(0x4E4954452E46494Cull);
  Bytes data = noise.bytes(128);
  put(data, 1, kSignature);
  // Fills positions 40 to 43, between the mode records at 33 to 36 and 65 to 68, so no record
  // overwrites another.
  put(data, 40, kCommonRecord);
  for (const ModeRecord& m : kModeRecords) put(data, m.position, m.record);
  return data;
}

Bytes career(std::uint64_t seed) {
  Noise noise(seed);
  Bytes file = noise.bytes(150'000);
  file[0] |= 0x01;  // the converter takes a first byte of 0 for a missing file
  return file;
}

bool write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::fprintf(stderr, "owldemo: cannot write %s\n", path.string().c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  owl::take_command_line(argc, argv, texts);
  if (argc != 3) owl::refuse_command_line(texts);
  const std::string_view program = argv[1];
  if (program != "owlpatch" && program != "owlsave") owl::refuse_command_line(texts);
  const std::filesystem::path folder = argv[2];

  // Demo folders are always new: nothing is ever written into a folder that was there.
  std::error_code error;
  if (!std::filesystem::create_directory(folder, error)) {
    std::fprintf(stderr, "owldemo: %s: %s\n", folder.string().c_str(),
                 error ? error.message().c_str() : "already exists; give a new folder");
    return 1;
  }

  if (program == "owlpatch") {
    const Bytes exe = synthetic_executable();
    for (const ModeRecord& m : kModeRecords) {
      if (matches_when_patched(exe, m.record) != kPlanted) {
        std::fputs("owldemo: the synthetic executable does not hold 16 signatures\n", stderr);
        return 1;
      }
    }
    return write_file(folder / "VYR.EXE", exe) && write_file(folder / "NITE.FIL", patch_data()) ? 0
                                                                                                : 1;
  }
  Noise noise(0x4E49474854ull);
  return write_file(folder / "Career04.sve", career(0x4361726565723034ull)) &&
                 write_file(folder / "CareerXX.sve", career(0x4361726565725858ull)) &&
                 write_file(folder / "NIGHT.fil", noise.bytes(16))
             ? 0
             : 1;
}
