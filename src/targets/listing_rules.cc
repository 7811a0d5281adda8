#include "targets/listing_rules.h"

#include "base/text.h"

namespace quil {

namespace {

char FoldCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
  if (mask == "*.*") return true;
  size_t n = 0;
  size_t m = 0;
  size_t star = std::string_view::npos;
  size_t star_name = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      star = m++;
      star_name = n;
    } else if (m < mask.size() &&
               (mask[m] == '?' || FoldCase(mask[m]) == FoldCase(name[n]))) {
      ++m;
      ++n;
    } else if (star != std::string_view::npos) {
      // Let the last star take one more character and try again.
      m = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

bool ListingOrder(std::string_view a, std::string_view b) {
  if (LessWithoutCase(a, b)) return true;
  if (LessWithoutCase(b, a)) return false;
  return a < b;
}

std::vector<std::string> MappedPaths(std::string_view maps) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < maps.size()) {
    size_t end = maps.find('\n', start);
    if (end == std::string_view::npos) end = maps.size();
    const std::string_view line = maps.substr(start, end - start);
    start = end + 1;
    size_t pos = 0;
    for (int field = 0; field < 5 && pos < line.size(); ++field) {
      while (pos < line.size() && line[pos] != ' ') ++pos;
      while (pos < line.size() && line[pos] == ' ') ++pos;
    }
    if (pos < line.size()) paths.emplace_back(line.substr(pos));
  }
  return paths;
}

}  // namespace quil
