// Fuzzes the signature scan on a real file against a plain model of it: the bytes as a vector,
// every position 1..1,500,000 compared as it stands, the record written over each match.
// Afterwards the file must hold exactly the model's bytes and the counts must agree.
//
// Input: byte 0 flags (bit 0: the bytes start just before the scan bound, so that matches at
// and past it are tried), byte 1 how far before it, bytes 2-5 the signature, 6-9 the mode
// record, 10-13 the common record, the rest the file's bytes. A signature that starts with 0
// would try every position past the end or in a hole, a second per input: then the file is
// 0xFF up to the bound but for the given bytes. (The scan's tests cover zeros past the end.)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/scan.h"
#include "services/drive/files.h"
#include "services/host/host.h"
#include "tests/support/reference_scan.h"

namespace {

constexpr const char* kName = "WORK.BIN";
std::string host_path;  // the file on the host: the drive's root folder is a temporary one

struct Model {
  std::vector<unsigned char> bytes;
  owl::ScanCounts counts;
};

// A record that re-makes the signature with the zero past the end goes on matching at every
// position up to the bound: 1,500,000 writes, seconds per input. The model gives up after this
// many matches and the input is skipped; the first thousands exercise the same paths.
constexpr int kMatchLimit = 5000;

// False when the match limit was passed.
bool model_scan(Model& model, const std::array<int, 4>& signature, std::string_view mode_record,
                std::string_view common_record) {
  const int matches =
      owl::reference::scan(model.bytes, signature, mode_record, common_record, kMatchLimit);
  if (matches > kMatchLimit) return false;
  model.counts.match_count = matches;
  model.counts.patch_count = matches;
  return true;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "scan_fuzz: %s\n", what);
  std::abort();
}

// The file's bytes as they are now (into a buffer kept between inputs: large allocations are
// slow under the sanitizers).
void read_host_file(std::vector<unsigned char>& bytes) {
  const int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open the scanned file");
  struct stat facts;
  if (::fstat(fd, &facts) != 0) fail("cannot look at the scanned file");
  bytes.resize(static_cast<std::size_t>(facts.st_size));
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t n =
        ::pread(fd, bytes.data() + have, bytes.size() - have, static_cast<off_t>(have));
    if (n <= 0) fail("cannot read the scanned file");
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// Writes the bytes, the first hole of them as a hole in the file.
void write_host_file(const std::vector<unsigned char>& bytes, std::size_t hole) {
  const int fd = ::open(host_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot create the file to scan");
  if (::ftruncate(fd, static_cast<off_t>(hole)) != 0) fail("cannot size the file to scan");
  const std::size_t size = bytes.size() - hole;
  if (size > 0 && ::pwrite(fd, bytes.data() + hole, size, static_cast<off_t>(hole)) !=
                      static_cast<ssize_t>(size))
    fail("cannot write the file to scan");
  ::close(fd);
}

std::filesystem::path folder;
void remove_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The drive's root is the current folder when it is first asked for: make it a fresh one,
  // on tmpfs where there is one, and go back.
  const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr;
  std::string pattern =
      (base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) /
      "scan_fuzz.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary folder");
  folder = pattern;
  std::atexit(remove_folder);
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  owl::host::Facts root;
  if (owl::host::disk().facts(".", root) != owl::host::Fault::none) {
    fail("cannot open the drive's root");
  }
  std::filesystem::current_path(back);
  host_path = (folder / kName).string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 14) return 0;
  const bool near_bound = (data[0] & 1) != 0;
  const std::size_t offset =
      near_bound ? static_cast<std::size_t>(owl::kScanBound) - 1 - (data[1] % 32u) : 0;
  const std::array<int, 4> signature = {data[2], data[3], data[4], data[5]};
  const std::string mode_record(reinterpret_cast<const char*>(data + 6), 4);
  const std::string common_record(reinterpret_cast<const char*>(data + 10), 4);
  const unsigned char* content = data + 14;
  const std::size_t content_size = size - 14;

  const bool filled = signature[0] == 0;
  static std::vector<unsigned char> initial;
  if (filled)
    initial.assign(std::max(static_cast<std::size_t>(owl::kScanBound) + 3, offset + content_size),
                   0xFF);
  else
    initial.assign(offset + content_size, 0);
  if (content_size > 0) std::memcpy(initial.data() + offset, content, content_size);

  static Model model;
  model.bytes = initial;
  model.counts = {};
  if (!model_scan(model, signature, mode_record, common_record)) return 0;

  write_host_file(initial, filled ? 0 : offset);
  owl::ScanCounts counts;
  owl::open_binary(kName, 1);
  owl::scan_and_patch(1, signature, mode_record, common_record, counts);
  owl::close_all();

  if (counts.match_count != model.counts.match_count) fail("match count differs from the model");
  if (counts.patch_count != model.counts.patch_count) fail("patch count differs from the model");
  static std::vector<unsigned char> bytes;
  read_host_file(bytes);
  if (bytes.size() != model.bytes.size()) fail("file length differs from the model");
  if (bytes != model.bytes) fail("file bytes differ from the model");
  return 0;
}
