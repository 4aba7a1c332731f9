// SemanticVersion: a version in the form of Semantic Versioning 2.0.0 (major.minor.patch, an
// optional pre-release, an optional build part) and its precedence order, by which the update
// channel decides whether an offered release is newer.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pindor::update {

struct SemanticVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::string build;                     // ignored by precedence

  // "1.2.3-rc.1+b5"
  std::string text() const;
};

// The version `text` spells, exactly as SemVer 2.0.0 allows (no leading zeros, no "v").
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// `text` without its leading "v" characters ("vv0.2.2" -> "0.2.2").
std::string_view strip_leading_v(std::string_view text);

// Negative, zero or positive as `a` has lower, equal or higher precedence than `b`.
int compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace pindor::update
