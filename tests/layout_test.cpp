// The layout as data (tests/layout.txt) against every #include of the tree: each file includes
// only what the rule of its folder allows, and a host's system headers stay inside that host.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_files.h"

namespace owl::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = OWL_SOURCE_DIR;

struct Layout {
  std::map<std::string, std::vector<std::string>> folders;  // folder -> what it may include
  std::map<std::string, std::vector<std::string>> system;   // "<header" -> who may include it
};

Layout read_layout() {
  Layout layout;
  std::istringstream in(read_file(kSource / "tests" / "layout.txt"));
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string head;
    if (!(words >> head)) continue;
    auto& entries = head[0] == '<' ? layout.system[head] : layout.folders[head];
    for (std::string word; words >> word;) entries.push_back(word);
  }
  return layout;
}

// Whether a path fits an entry: "*" anything, "DIR/" anything beneath, "DIR/*" the files
// directly in DIR, else the path itself.
bool fits(const std::string& entry, const std::string& path) {
  if (entry == "*") return true;
  if (entry.ends_with("/*")) {
    const std::string folder = entry.substr(0, entry.size() - 1);
    return path.starts_with(folder) && path.find('/', folder.size()) == std::string::npos;
  }
  if (entry.ends_with('/')) return path.starts_with(entry);
  return path == entry;
}

// Why the file may not include the header ("" when it may): header is as written, in quotes
// or angle brackets.
std::string breaks(const Layout& layout, const std::string& file, const std::string& header) {
  const std::string* folder = nullptr;
  for (const auto& [name, entries] : layout.folders) {
    if (file.starts_with(name) && (folder == nullptr || name.size() > folder->size())) {
      folder = &name;
    }
  }
  if (folder == nullptr) return "its folder has no line in tests/layout.txt";
  const std::vector<std::string>& allowed = layout.folders.at(*folder);
  if (std::find(allowed.begin(), allowed.end(), "*") != allowed.end()) return "";
  const std::string name = header.substr(1, header.size() - 2);
  if (header[0] == '"') {
    for (const std::string& entry : allowed) {
      if (fits(entry, name)) return "";
    }
    return "not in the rule of " + *folder;
  }
  const std::string* rule = nullptr;
  for (const auto& [prefix, entries] : layout.system) {
    const bool is_prefix = prefix.ends_with('/') || prefix.ends_with('*');
    const std::string start = prefix.ends_with('*') ? prefix.substr(0, prefix.size() - 1) : prefix;
    const bool matches = is_prefix ? ("<" + name).starts_with(start) : "<" + name + ">" == prefix;
    if (matches && (rule == nullptr || prefix.size() > rule->size())) rule = &prefix;
  }
  if (rule == nullptr) return "";  // the C and C++ libraries' own headers
  for (const std::string& entry : layout.system.at(*rule)) {
    if (fits(entry, file)) return "";
  }
  return "a host's system header outside the place that " + *rule + " names";
}

// Every source file of the tree (build folders and hidden ones left out), by its path from the
// top: its #include lines, each with its number.
struct Include {
  std::string file;
  int line;
  std::string header;
};
std::vector<Include> includes_of_the_tree() {
  std::vector<Include> found;
  const std::regex directive(R"(^\s*#\s*include\s*("[^"]+"|<[^>]+>))");
  for (auto it = fs::recursive_directory_iterator(kSource);
       it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    if (it->is_directory()) {
      if (path.filename().string().starts_with('.') || fs::exists(path / "CMakeCache.txt")) {
        it.disable_recursion_pending();
      }
      continue;
    }
    if (path.extension() != ".cpp" && path.extension() != ".h") continue;
    const std::string file = fs::relative(path, kSource).generic_string();
    std::ifstream in(path);
    int number = 0;
    for (std::string text; std::getline(in, text);) {
      ++number;
      std::smatch m;
      if (std::regex_search(text, m, directive)) found.push_back({file, number, m[1]});
    }
  }
  return found;
}

TEST(Layout, EveryIncludeKeepsToTheTable) {
  const Layout layout = read_layout();
  // The rules themselves, on lines that break them and lines that keep to them.
  struct Case {
    const char* file;
    const char* header;
    bool allowed;
  };
  const Case cases[] = {
      {"interpreter/owlcmd.cpp", "\"services/host/windows/command_line.h\"", false},
      {"interpreter/file_commands.cpp", "\"services/host/host.h\"", false},
      {"interpreter/file_commands.cpp", "\"services/drive/copy_erase.h\"", true},
      {"patcher/owlpatch.cpp", "\"services/host/host.h\"", false},
      {"patcher/owlpatch.cpp", "\"services/console/console.h\"", true},
      {"services/drive/files.cpp", "\"services/console/console.h\"", false},
      {"services/host/host.h", "\"services/drive/files.h\"", false},
      {"services/host/posix/disk.cpp", "\"services/host/windows/disk.h\"", false},
      {"services/host/posix/disk.cpp", "<windows.h>", false},
      {"services/host/posix/disk.cpp", "<unistd.h>", true},
      {"services/host/posix/disk.cpp", "<linux/fs.h>", false},
      {"services/host/posix/linux.h", "<linux/fs.h>", true},
      {"services/host/windows/host.cpp", "<windows.h>", true},
      {"services/drive/files.cpp", "<unistd.h>", false},
      {"services/drive/files.cpp", "<string>", true},
      {"tests/owlcmd_test.cpp", "\"services/host/posix/calls.h\"", true},
      {"tests/programs/windows/exit_probe.cpp", "<windows.h>", true},
      {"elsewhere/new.cpp", "\"services/text.h\"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(breaks(layout, c.file, c.header).empty(), c.allowed) << c.file << ": " << c.header;
  }
  const std::vector<Include> tree = includes_of_the_tree();
  EXPECT_GT(tree.size(), 500u) << "the tree's sources were found";
  for (const Include& include : tree) {
    const std::string why = breaks(layout, include.file, include.header);
    EXPECT_EQ(why, "") << include.file << ":" << include.line << ": #include " << include.header;
  }
}

}  // namespace
}  // namespace owl::testing
