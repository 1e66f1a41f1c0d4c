// Fuzzes the clean-up of an accepted input line against the rules it follows: leading blanks
// and tabs skipped; a quoted item is the text up to the next quote, with only blanks and tabs
// after it; otherwise the rest of the line without trailing blanks, and no comma in it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "services/console/line_editor.h"

namespace {

[[noreturn]] void fail(std::string_view what, std::string_view line,
                       const std::optional<std::string>& item) {
  std::fprintf(stderr, "input_item_fuzz: %s\n  line: \"%.*s\"\n  item: %s%s%s\n",
               std::string(what).c_str(), static_cast<int>(line.size()), line.data(),
               item ? "\"" : "", item ? item->c_str() : "refused", item ? "\"" : "");
  std::abort();
}

bool blank_or_tab(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> item = owl::clean_up_item(line);
  auto check = [&](bool ok, std::string_view what) {
    if (!ok) fail(what, line, item);
  };

  if (item) check(item->size() <= line.size(), "item longer than the line");

  std::size_t start = 0;
  while (start < line.size() && blank_or_tab(line[start])) ++start;
  const std::string_view rest = line.substr(start);

  if (!rest.empty() && rest.front() == '"') {
    // Quoted: exactly the text up to the next quote (or the end), then only blanks and tabs.
    const std::size_t close = rest.find('"', 1);
    const std::string_view inside =
        close == std::string_view::npos ? rest.substr(1) : rest.substr(1, close - 1);
    bool tail_ok = true;
    if (close != std::string_view::npos)
      for (char c : rest.substr(close + 1)) tail_ok = tail_ok && blank_or_tab(c);
    check(item.has_value() == tail_ok, tail_ok ? "quoted item refused" : "text after the quote");
    if (item) check(*item == inside, "quoted item is not the text between the quotes");
    return 0;
  }

  // Unquoted: refused exactly when there is a comma.
  const bool comma = rest.find(',') != std::string_view::npos;
  check(item.has_value() == !comma, comma ? "comma accepted" : "line without comma refused");
  if (!item) return 0;
  check(item->find(',') == std::string::npos, "comma in the item");
  check(item->empty() || !blank_or_tab(item->front()), "item begins with a blank or tab");
  check(item->empty() || item->back() != ' ', "item ends with a blank");
  // The item is the rest of the line, less only trailing white space.
  check(rest.substr(0, item->size()) == *item, "item is not the start of the rest of the line");
  for (char c : rest.substr(item->size()))
    check(blank_or_tab(c), "more than trailing blanks removed");
  return 0;
}
