/*
 * Builds rule-based cleanup suggestions over the most recently changed visible files.
 * load_candidate_files reads the newest rows under one read snapshot, leaving out rows that
 * VisibleRows hides. cleanup_suggestions groups those rows into revision groups by a key taken
 * from the name. It then adds at most one stale-files suggestion and one large-files suggestion,
 * and trims the result to the limit. revision_group_key, title_case_words and common_parent_folder
 * support the grouping and the titles.
 */
#include "organize/cleanup_rules.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <map>

#include "base/path_text.h"
#include "base/search_text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "core/now.h"
#include "core/transaction.h"
#include "index/visible_rows.h"

namespace pindor {
namespace {

// A group key keeps at most five words, and a key shorter than four bytes never groups files.
constexpr size_t kMaxKeyWords = 5;
constexpr size_t kMinKeyBytes = 4;
constexpr size_t kRevisionGroupFiles = 6;
constexpr size_t kStaleFiles = 8;
constexpr size_t kLargeFiles = 6;
constexpr int64_t kDefaultLimit = 8;
constexpr int64_t kMaxLimit = 30;

// Alphabetic characters and all numeric categories form words. Every other character, including
// punctuation and white space, separates words.
bool is_word_character(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Version markers and all-digit words drop out of the key. For example, "Report final 2.pdf" and
// "report-copy.docx" both give the key "report".
bool is_noise_word(std::string_view word) {
  static constexpr std::array<std::string_view, 9> kMarkers = {
      "v", "new", "old", "rev", "copy", "final", "latest", "version", "revision"};
  if (std::find(kMarkers.begin(), kMarkers.end(), word) != kMarkers.end()) return true;
  return std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The name without its extension; a leading dot alone does not start an extension.
std::string_view name_stem(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

int64_t modified_or_zero(const FileRecord& r) { return r.modified_at.value_or(0); }

std::optional<std::string> parent_of(const std::string& path) {
  auto parent = parent_text(path);
  if (!parent) return std::nullopt;
  return std::string(*parent);
}

}  // namespace

std::string revision_group_key(std::string_view name) {
  const std::string stem = unicode_lower(name_stem(name));
  std::vector<std::string> words;
  std::string word;
  auto finish_word = [&] {
    if (!word.empty() && !is_noise_word(word) && words.size() < kMaxKeyWords) {
      words.push_back(word);
    }
    word.clear();
  };
  // An invalid UTF-8 byte ends the current word like a separator, and the loop advances by the
  // decoded length so it always moves forward.
  for (size_t i = 0; i < stem.size();) {
    const DecodedChar c = decode_utf8_at(stem, i);
    if (c.valid && is_word_character(static_cast<UChar32>(c.code_point))) {
      word.append(stem, i, c.length);
    } else {
      finish_word();
    }
    i += c.length;
  }
  finish_word();
  std::string key;
  for (const auto& w : words) {
    if (!key.empty()) key.push_back(' ');
    key += w;
  }
  return key;
}

// Words are rejoined with single spaces. A word whose first byte does not decode is copied
// unchanged.
std::string title_case_words(std::string_view text) {
  std::string out;
  for (std::string_view word : split_white_space(text)) {
    if (!out.empty()) out.push_back(' ');
    const DecodedChar first = decode_utf8_at(word, 0);
    if (!first.valid) {
      out += word;
      continue;
    }
    // The full upper-case mapping of the root locale, which may give several characters.
    icu::UnicodeString upper(static_cast<UChar32>(first.code_point));
    upper.toUpper(icu::Locale::getRoot());
    upper.toUTF8String(out);
    out.append(word.substr(first.length));
  }
  return out;
}

// The result is the first record's parent, but only when every record has exactly that parent
// text. No records, or a record without a parent, also gives none.
std::optional<std::string> common_parent_folder(const std::vector<FileRecord>& records) {
  if (records.empty()) return std::nullopt;
  auto first = parent_of(records.front().path);
  if (!first) return std::nullopt;
  for (const auto& r : records) {
    auto parent = parent_text(r.path);
    if (!parent || *parent != *first) return std::nullopt;
  }
  return first;
}

std::vector<CleanupSuggestion> revision_group_suggestions(
    const std::vector<FileRecord>& candidates) {
  // Ordered by key bytes, so equal-sized groups come out in key order.
  std::map<std::string, std::vector<FileRecord>> groups;
  for (const auto& record : candidates) {
    std::string key = revision_group_key(record.name);
    // Names whose key is too short, such as "v2.pdf" with an empty key, are left out of all
    // groups.
    if (key.size() < kMinKeyBytes) continue;
    groups[std::move(key)].push_back(record);
  }
  std::vector<CleanupSuggestion> out;
  for (auto& [key, files] : groups) {
    // Groups of a single file are dropped. The rest are ordered newest first, with a missing time
    // counted as 0 so it sorts last, and are capped at six. The newest file's name becomes the
    // suggested name.
    if (files.size() < 2) continue;
    std::stable_sort(files.begin(), files.end(), [](const FileRecord& a, const FileRecord& b) {
      return modified_or_zero(a) > modified_or_zero(b);
    });
    if (files.size() > kRevisionGroupFiles) files.resize(kRevisionGroupFiles);
    CleanupSuggestion s;
    s.id = "revision-" + key;
    s.kind = "Similar files";
    s.action = "move";
    s.title = "Review related files for \"" + title_case_words(key) + "\"";
    s.reason = "These names look like revisions, copies, or alternate versions of the same file.";
    s.suggested_name = files.front().name;
    s.suggested_folder = common_parent_folder(files);
    s.files = std::move(files);
    out.push_back(std::move(s));
  }
  // The sort is stable, so larger groups come first, and groups of equal size keep their map order
  // by key bytes.
  std::stable_sort(out.begin(), out.end(),
                   [](const CleanupSuggestion& a, const CleanupSuggestion& b) {
                     return a.files.size() > b.files.size();
                   });
  return out;
}

std::optional<CleanupSuggestion> stale_file_suggestions(const std::vector<FileRecord>& candidates,
                                                        int64_t now) {
  // A record whose time() is empty is taken as 0, so it counts as stale whenever the cutoff is
  // positive. The stale files are ordered oldest first and capped at eight. The oldest file's
  // parent becomes the suggested folder.
  const int64_t cutoff = now - kStaleAgeSeconds;
  std::vector<FileRecord> stale;
  for (const auto& r : candidates) {
    if (r.time().value_or(0) < cutoff) stale.push_back(r);
  }
  if (stale.empty()) return std::nullopt;
  std::stable_sort(stale.begin(), stale.end(), [](const FileRecord& a, const FileRecord& b) {
    return modified_or_zero(a) < modified_or_zero(b);
  });
  if (stale.size() > kStaleFiles) stale.resize(kStaleFiles);
  CleanupSuggestion s;
  s.id = "stale-files";
  s.kind = "Stale files";
  s.action = "stash";
  s.title = "Review older files";
  s.reason =
      "These files have not been modified in about 6 months or more. They may be candidates "
      "for archive review.";
  s.suggested_folder = parent_of(stale.front().path);
  s.warning =
      "Pindor will move these files to a recoverable stash folder, not permanently delete them.";
  s.files = std::move(stale);
  return s;
}

// Files at or above kLargeFileBytes are ordered largest first and capped at six.
std::optional<CleanupSuggestion> large_file_suggestions(const std::vector<FileRecord>& candidates) {
  std::vector<FileRecord> large;
  for (const auto& r : candidates) {
    if (r.size_bytes >= kLargeFileBytes) large.push_back(r);
  }
  if (large.empty()) return std::nullopt;
  std::stable_sort(large.begin(), large.end(), [](const FileRecord& a, const FileRecord& b) {
    return a.size_bytes > b.size_bytes;
  });
  if (large.size() > kLargeFiles) large.resize(kLargeFiles);
  CleanupSuggestion s;
  s.id = "large-files";
  s.kind = "Large files";
  s.action = "move";
  s.title = "Review large files";
  s.reason =
      "Large files can be useful to archive or move intentionally once you confirm they are no "
      "longer active.";
  s.suggested_folder = common_parent_folder(large);
  s.files = std::move(large);
  return s;
}

Result<std::vector<FileRecord>> load_candidate_files(Database& db) {
  // The snapshot makes the visibility rules and the file rows come from the same state of the
  // index.
  ReadSnapshot snapshot(db);
  auto visible = VisibleRows::read(db);
  if (!visible) return visible.take_error();
  // Without rows of a removed root the statement is the plain one, as fast as ever.
  auto stmt = db.prepare(
      visible->all()
          ? fmt::format("SELECT {} FROM files ORDER BY COALESCE(modified_at, created_at, "
                        "indexed_at) DESC LIMIT ?1",
                        kFileRecordColumns)
          : fmt::format("SELECT {} FROM files WHERE {} ORDER BY COALESCE(modified_at, created_at, "
                        "indexed_at) DESC LIMIT ?1",
                        kFileRecordColumns, visible->sql_condition(2)));
  if (!stmt) return stmt.take_error();
  // The limit binds to ?1, and the visibility condition's own parameters start at 2, which matches
  // sql_condition(2).
  stmt->bind(1, kCandidateFileLimit);
  visible->bind(*stmt, 2);
  auto rows = collect_rows(*stmt);
  if (!rows) return rows.take_error();
  // A row a remaining root records is proposed under that root, as the removal leaves it.
  for (FileRecord& record : *rows) visible->show(record);
  return rows;
}

// The lock is held for the whole call. The limit defaults to 8 and is clamped to 1..30.
Result<std::vector<CleanupSuggestion>> cleanup_suggestions(SharedDatabase& shared,
                                                           std::optional<int64_t> limit) {
  auto db = shared.lock();
  const auto effective =
      static_cast<size_t>(limit ? std::clamp<int64_t>(*limit, 1, kMaxLimit) : kDefaultLimit);
  auto candidates = load_candidate_files(*db);
  if (!candidates) return candidates.take_error();
  auto out = revision_group_suggestions(*candidates);
  // Revision groups are trimmed before the stale and large suggestions are appended, so those two
  // appear only when groups leave room. For example, with a limit of 3 and two groups, the stale
  // suggestion fills the third place and the large one is cut off.
  if (out.size() > effective) out.resize(effective);
  if (auto stale = stale_file_suggestions(*candidates, now_ts())) out.push_back(std::move(*stale));
  if (auto large = large_file_suggestions(*candidates)) out.push_back(std::move(*large));
  if (out.size() > effective) out.resize(effective);
  return out;
}

}  // namespace pindor
