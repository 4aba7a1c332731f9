/*
 * Decides by name alone whether a folder is entered and whether a file is skipped. Names are
 * lower-cased with the Unicode mapping before they are compared with fixed lists of refused folder
 * names, refused folder endings and skipped file endings, so "Node_Modules" and "X.TMP" match too.
 * The path-taking forms cut the native text after its last '/' and pass that component to the
 * name-taking forms.
 */
#include "index/skip_rules.h"

#include <array>
#include <string>

#include "base/unicode.h"
#include "base/utf8.h"

namespace pindor {
namespace {

// Compared for exact equality after lower-casing, so "program files (x86)" needs an entry of its
// own.
constexpr std::array<std::string_view, 12> kRefusedNames = {".git",
                                                            "venv",
                                                            "target",
                                                            "appdata",
                                                            "windows",
                                                            "library",
                                                            "__pycache__",
                                                            "node_modules",
                                                            "$recycle.bin",
                                                            "program files",
                                                            "program files (x86)",
                                                            "system volume information"};

// Compared as endings: "Safari.app" is refused, while "app", which lacks the dot, is entered.
constexpr std::array<std::string_view, 6> kRefusedSuffixes = {
    ".app", ".photoslibrary", ".musiclibrary", ".tvlibrary", ".bundle", ".framework"};

constexpr std::array<std::string_view, 5> kSkippedFileSuffixes = {".tmp", ".temp", ".crdownload",
                                                                  ".part", ".download"};

bool ends_with_any(std::string_view text, const auto& suffixes) {
  for (std::string_view s : suffixes) {
    if (text.ends_with(s)) return true;
  }
  return false;
}

}  // namespace

bool should_enter_name(std::string_view name) {
  const std::string lowered = unicode_lower(name);
  // Any hidden name, such as ".cache", is refused before the lists are consulted; the empty name
  // passes every test.
  if (lowered.starts_with('.')) return false;
  for (std::string_view refused : kRefusedNames) {
    if (lowered == refused) return false;
  }
  return !ends_with_any(lowered, kRefusedSuffixes);
}

bool should_enter(const std::filesystem::path& entry) {
  const std::string& native = entry.native();
  // Only '/' separates components; a path without one is tested whole as the name.
  const auto slash = native.rfind('/');
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(native)
                                    : std::string_view(native).substr(slash + 1);
  // A valid name is tested as it is; an invalid one on its lossy UTF-8 form, so the lists still
  // apply to it.
  if (is_valid_utf8(name)) return should_enter_name(name);
  return should_enter_name(lossy_utf8(name));
}

bool should_skip_file_name(std::string_view name) {
  // Invalid UTF-8 is tested as "", which starts with no "~$" and ends with no listed suffix, so
  // such a file is kept.
  if (!is_valid_utf8(name)) name = {};
  const std::string lowered = unicode_lower(name);
  // "~$" catches office lock files such as "~$report.docx"; the suffixes catch names like
  // "movie.mp4.part".
  return lowered.starts_with("~$") || ends_with_any(lowered, kSkippedFileSuffixes);
}

bool should_skip_file_path(const std::filesystem::path& path) {
  const std::string& native = path.native();
  const auto slash = native.rfind('/');
  return should_skip_file_name(slash == std::string::npos
                                   ? std::string_view(native)
                                   : std::string_view(native).substr(slash + 1));
}

}  // namespace pindor
