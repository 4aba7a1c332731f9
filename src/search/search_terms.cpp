/*
 * Turns a request's free text into search terms and guesses, and turns time words into windows of
 * Unix seconds. merge_terms lower-cases and splits the keywords and the description into trimmed
 * words, and count_terms folds repeated words into counts. infer_extensions and infer_rough_time
 * check a lower-cased description against fixed tables. date_window_at resolves explicit bounds,
 * or a rough time against a given now, through local_day_start, which finds the first second of
 * the local calendar day using localtime_r, mktime and binary searches.
 */
#include "search/search_terms.h"

#include <array>
#include <ctime>
#include <unordered_map>

#include "base/search_text.h"
#include "base/text_match.h"
#include "base/unicode.h"
#include "core/now.h"

namespace pindor {
namespace {

// Matched against each trimmed, lower-cased word as a whole, so "Files," is dropped as files but
// "filename" is kept.
constexpr std::array<std::string_view, 24> kStopwords = {
    "a",     "i",     "an",    "in",    "on",     "and",     "any",     "the",
    "was",   "file",  "from",  "last",  "need",   "that",    "this",    "week",
    "files", "month", "saved", "today", "opened", "looking", "working", "yesterday"};

bool is_stopword(std::string_view word) {
  for (std::string_view stop : kStopwords) {
    if (word == stop) return true;
  }
  return false;
}

struct ExtensionGroup {
  std::vector<std::string_view> triggers;
  std::vector<std::string_view> extensions;
};

// Groups are tried in this order, and their extensions are kept first-come. A description naming
// "pdf" and "report" gives pdf, docx, doc: the pdf group adds pdf, and the word group's own pdf is
// skipped as a repeat.
const std::vector<ExtensionGroup>& extension_groups() {
  static const std::vector<ExtensionGroup> groups = {
      {{"spreadsheet", "excel", "workbook"}, {"xlsx", "xls", "csv"}},
      {{"cad", "autocad", "dwg", "drawing"}, {"dwg", "dxf"}},
      {{"pdf"}, {"pdf"}},
      {{"word", "document", "report"}, {"docx", "doc", "pdf"}},
      {{"photo", "image", "picture"}, {"jpg", "jpeg", "png"}},
  };
  return groups;
}

struct LocalDate {
  int year, month, day;
  bool operator==(const LocalDate&) const = default;
  auto operator<=>(const LocalDate&) const = default;
};

// tm_year counts from 1900 and tm_mon from zero. These fields are only compared and handed back to
// mktime, so no offset is applied.
LocalDate local_date(int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return {tm.tm_year, tm.tm_mon, tm.tm_mday};
}

}  // namespace

std::vector<std::string> merge_terms(const std::optional<std::string>& keywords,
                                     const std::optional<std::string>& description) {
  std::vector<std::string> terms;
  for (const auto* source : {&keywords, &description}) {
    if (!*source) continue;
    const std::string lower = unicode_lower(**source);
    for (std::string_view word : split_white_space(lower)) {
      const std::string_view trimmed = trim_non_alphanumeric(word);
      if (trimmed.empty() || is_stopword(trimmed)) continue;
      // trimmed is a view into the local lower string, so it is copied into a std::string here,
      // before lower goes away.
      terms.emplace_back(trimmed);
    }
  }
  return terms;
}

std::vector<CountedTerm> count_terms(const std::vector<std::string>& terms) {
  std::vector<CountedTerm> counted;
  // The keys view the strings of terms, which stay alive and unchanged for the whole call; each
  // value is the entry's index in counted. For q3, report, q3 the result is {q3, 2}, {report, 1}.
  std::unordered_map<std::string_view, size_t> at;  // views into `terms`
  for (const auto& term : terms) {
    auto [it, inserted] = at.emplace(term, counted.size());
    if (inserted) counted.push_back({term, 0});
    counted[it->second].count += 1;
  }
  return counted;
}

std::vector<std::string> infer_extensions(std::string_view description) {
  const std::string lower = unicode_lower(description);
  std::vector<std::string> out;
  for (const auto& group : extension_groups()) {
    bool applies = false;
    for (std::string_view trigger : group.triggers) applies = applies || contains(lower, trigger);
    if (!applies) continue;
    for (std::string_view ext : group.extensions) {
      bool have = false;
      for (const auto& kept : out) have = have || kept == ext;
      if (!have) out.emplace_back(ext);
    }
  }
  return out;
}

std::optional<std::string> infer_rough_time(std::string_view description) {
  const std::string lower = unicode_lower(description);
  // The checks run in this order and the first hit wins, so "yesterday or today" gives yesterday.
  // "This week" and "this month" map to the same windows as their "last" forms.
  if (contains(lower, "yesterday")) return "yesterday";
  if (contains(lower, "today")) return "today";
  if (contains(lower, "last week") || contains(lower, "this week")) return "last week";
  if (contains(lower, "last month") || contains(lower, "this month")) return "last month";
  return std::nullopt;
}

int64_t local_day_start(int64_t now) {
  tzset();  // pick up the zone the user runs under now
  const LocalDate today = local_date(now);
  std::tm tm{};
  tm.tm_year = today.year;
  tm.tm_mon = today.month;
  tm.tm_mday = today.day;
  // -1 lets mktime decide whether daylight time applies at that local midnight.
  tm.tm_isdst = -1;
  const std::time_t midnight = std::mktime(&tm);
  // mktime's answer is accepted only when it converted, is not after now, and still falls on
  // today's date. Otherwise midnight was skipped by a clock change, and the search further down
  // takes over.
  if (midnight != static_cast<std::time_t>(-1) && midnight <= now &&
      local_date(midnight) == today) {
    // On a day that repeats its midnight mktime may pick the later one; the day begins at
    // the first second whose date is today, so step back while the second before is today.
    int64_t s = midnight;
    if (local_date(s - 3600) == today) {
      int64_t lo = s - 2 * 3600, hi = s;  // lo is yesterday, hi today
      while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        (local_date(mid) == today ? hi : lo) = mid;
      }
      s = hi;
    }
    return s;
  }
  // Midnight does not exist today (the clock jumps past it): the day begins at the first
  // second that carries today's date.
  int64_t lo = now - 2 * kSecondsPerDay, hi = now;
  while (hi - lo > 1) {
    const int64_t mid = lo + (hi - lo) / 2;
    (local_date(mid) < today ? lo : hi) = mid;
  }
  return hi;
}

TimeWindow date_window_at(const std::optional<std::string>& rough_time,
                          std::optional<int64_t> date_from, std::optional<int64_t> date_to,
                          int64_t now) {
  // Either explicit bound alone is enough to ignore the rough time; the other bound stays absent,
  // giving a half-open window.
  if (date_from || date_to) return {date_from, date_to};
  if (!rough_time) return {};
  const std::string lower = unicode_lower(*rough_time);
  const std::string_view word = trim_white_space(lower);
  if (word == "today") {
    const int64_t s = local_day_start(now);
    // A fixed 86 400-second span from the day's first second: a start of 1 700 000 000 gives 1 700
    // 000 000 to 1 700 086 399.
    return {s, s + kSecondsPerDay - 1};
  }
  if (word == "yesterday") {
    const int64_t s = local_day_start(now);
    return {s - kSecondsPerDay, s - 1};
  }
  // Counted back from now itself, not from a day start, with no upper bound.
  if (word == "last week") return {now - kLastWeekSeconds, std::nullopt};
  if (word == "last month") return {now - kLastMonthSeconds, std::nullopt};
  return {};
}

TimeWindow date_window(const std::optional<std::string>& rough_time,
                       std::optional<int64_t> date_from, std::optional<int64_t> date_to) {
  return date_window_at(rough_time, date_from, date_to, now_ts());
}

}  // namespace pindor
