// Fuzzes the DOS name rules: any text either is refused with a DOS error or qualifies to a name
// on C: that obeys the rules, that reads back to itself, and that does not depend on letter case
// or on which slash separates the components.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/drive/dos_name.h"

namespace {

[[noreturn]] void fail(std::string_view what, std::string_view text, const owl::dos::Name& name) {
  std::fprintf(stderr, "dos_name_fuzz: %.*s\n  text: \"%.*s\"\n  error %d, qualified \"%s\"\n",
               static_cast<int>(what.size()), what.data(), static_cast<int>(text.size()),
               text.data(), name.error, name.qualified.c_str());
  std::abort();
}

void check(bool ok, std::string_view what, std::string_view text, const owl::dos::Name& name) {
  if (!ok) fail(what, text, name);
}

bool allowed_in_component(unsigned char c) {
  if (c < 32 || c == ' ' || c == 127) return false;
  return std::string_view("*?\"|+,:;<=>[]/\\.").find(static_cast<char>(c)) ==
         std::string_view::npos;
}

// One component of a qualified name: 1 to 8 allowed characters, then optionally a dot and 1 to
// 3 more.
bool valid_component(std::string_view component) {
  const std::size_t dot = component.find('.');
  const std::string_view base = component.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : component.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
  for (char c : base)
    if (!allowed_in_component(static_cast<unsigned char>(c))) return false;
  for (char c : ext)
    if (!allowed_in_component(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string slashes_to(std::string_view text, char slash) {
  std::string out(text);
  for (char& c : out)
    if (c == '/' || c == '\\') c = slash;
  return out;
}

void same_result(const owl::dos::Name& a, const owl::dos::Name& b, std::string_view what,
                 std::string_view text) {
  check(a.error == b.error && a.device == b.device && (a.error != 0 || a.qualified == b.qualified),
        what, text, b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const owl::dos::Name name = owl::dos::parse_name(text);

  check(name.error == 0 || name.error == 64 || name.error == 68, "error is not 0, 64 or 68", text,
        name);
  check(!name.device || name.error == 68, "a device word without error 68", text, name);

  // The same name in other letter case or with the other slash reads the same.
  same_result(name, owl::dos::parse_name(ascii_lower(text)), "lower case reads differently", text);
  same_result(name, owl::dos::parse_name(ascii_upper(text)), "upper case reads differently", text);
  same_result(name, owl::dos::parse_name(slashes_to(text, '/')), "'/' reads differently", text);
  same_result(name, owl::dos::parse_name(slashes_to(text, '\\')), "'\\' reads differently", text);
  // The current directory is the root, so "C:" in front of a name without a drive changes
  // nothing.
  if (text.find(':') == std::string_view::npos && !text.empty())
    same_result(name, owl::dos::parse_name("C:" + std::string(text)),
                "\"C:\" in front reads differently", text);

  if (name.error != 0) return 0;

  const std::string& q = name.qualified;
  check(q.size() >= 3 && q.compare(0, 3, "C:\\") == 0, "qualified name not on C:\\", text, name);
  check(q.size() <= 129, "qualified name longer than 129 characters", text, name);
  check(ascii_upper(q) == q, "qualified name not upper case", text, name);

  // The qualified name is the root and the components, upper case, each one valid 8+3.
  std::string joined = "C:\\";
  for (std::size_t i = 0; i < name.components.size(); ++i) {
    const std::string& component = name.components[i];
    check(valid_component(component), "component breaks the 8+3 rules", text, name);
    check(component != "." && component != "..", "dot component left in", text, name);
    if (i > 0) joined += '\\';
    joined += ascii_upper(component);
  }
  check(joined == q, "qualified name is not the root and the components", text, name);

  // Reading the qualified name again gives itself.
  const owl::dos::Name again = owl::dos::parse_name(q);
  check(again.error == 0 && again.qualified == q, "qualified name does not read back to itself", q,
        again);
  check(again.components.size() == name.components.size(),
        "qualified name reads back to other components", q, again);
  return 0;
}
