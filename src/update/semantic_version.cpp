/*
 * Parses, prints and orders versions by Semantic Versioning 2.0.0. Parsing peels the text from the
 * right: the build part after the first "+", then the pre-release after the first "-", then
 * exactly three numeric core parts. Any malformed piece yields no version rather than a partial
 * one. Precedence compares the core numbers, then the pre-release identifiers one by one, and
 * never looks at the build part.
 */
#include "update/semantic_version.h"

#include <algorithm>

namespace pindor::update {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::optional<uint64_t> numeric_part(std::string_view s) {
  // At most 19 digits, so the value stays below 2^64 and the loop cannot overflow; "0" passes but
  // "01" does not.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) n = n * 10 + static_cast<uint64_t>(c - '0');
  return n;
}

// Keeps empty pieces: "1..2" gives "1", "" and "2", and "" gives one empty piece, which callers
// then refuse.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::string SemanticVersion::text() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (size_t i = 0; i < pre_release.size(); ++i) out += (i == 0 ? "-" : ".") + pre_release[i];
  if (!build.empty()) out += "+" + build;
  return out;
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  // The build part is cut first because it may itself hold "-": "1.0.0+b-1" keeps "b-1" as its
  // build instead of reading a pre-release.
  if (const size_t plus = text.find('+'); plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    for (std::string_view id : split(build, '.')) {
      if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return std::nullopt;
    }
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  if (const size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (std::string_view id : split(text.substr(dash + 1), '.')) {
      if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return std::nullopt;
      if (is_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
      v.pre_release.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = numeric_part(core[0]);
  const auto minor = numeric_part(core[1]);
  const auto patch = numeric_part(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string_view strip_leading_v(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return text;
}

int compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
  const auto three_way = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = three_way(a.major, b.major)) return c;
  if (int c = three_way(a.minor, b.minor)) return c;
  if (int c = three_way(a.patch, b.patch)) return c;
  // A version with a pre-release ranks below the same version without one.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // Here exactly one or neither has a pre-release; the one with it compares as false, 0 against
    // 1, and so ranks lower.
    return three_way(a.pre_release.empty(), b.pre_release.empty());
  }
  const size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (size_t i = 0; i < n; ++i) {
    const std::string& x = a.pre_release[i];
    const std::string& y = b.pre_release[i];
    // Numeric identifiers are compared as text, by length and then by characters, so any number of
    // digits works without conversion.
    const bool xn = is_digits(x), yn = is_digits(y);
    if (xn && yn) {
      if (int c = three_way(x.size(), y.size())) return c;  // no leading zeros: longer is larger
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // All shared identifiers match, so more of them ranks higher: "1.0.0-rc" precedes "1.0.0-rc.1".
  return three_way(a.pre_release.size(), b.pre_release.size());
}

}  // namespace pindor::update
