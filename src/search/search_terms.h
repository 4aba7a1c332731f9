// Turning a request's free text and time words into what the searches filter by: search
// terms, extensions and a rough time guessed from a description, and the time window.
//
// Pure functions (date_window also reads the clock and the local time zone); safe from any
// thread, provided nobody changes TZ concurrently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pindor {

inline constexpr int64_t kSecondsPerDay = 86'400;
inline constexpr int64_t kLastWeekSeconds = 604'800;
inline constexpr int64_t kLastMonthSeconds = 2'592'000;

// An inclusive window of Unix seconds; an absent bound is open.
struct TimeWindow {
  std::optional<int64_t> from;
  std::optional<int64_t> to;

  bool unbounded() const { return !from && !to; }
  bool operator==(const TimeWindow&) const = default;
};

// The lower-cased words of the keywords, then of the description, each stripped of
// non-alphanumeric characters at both ends; empty words and stopwords are dropped, repeats
// kept ("The Q3 report, please!" → q3, report, please).
std::vector<std::string> merge_terms(const std::optional<std::string>& keywords,
                                     const std::optional<std::string>& description);

// One distinct search term and how often it occurs in a term list.
struct CountedTerm {
  std::string text;
  int64_t count = 0;

  bool operator==(const CountedTerm&) const = default;
};

// The distinct terms of `terms` in first-seen order, each with its count. The searches test
// each distinct term once and weigh it by its count, so a term typed ten thousand times
// costs one test, not ten thousand, and ranks as if each repeat were tested.
std::vector<CountedTerm> count_terms(const std::vector<std::string>& terms);

// Extensions suggested by kind words in the description ("spreadsheet" → xlsx, xls, csv),
// in group order without repeats; empty when none applies.
std::vector<std::string> infer_extensions(std::string_view description);

// "yesterday", "today", "last week" or "last month" when the description mentions one;
// none otherwise.
std::optional<std::string> infer_rough_time(std::string_view description);

// Explicit bounds win unchanged; otherwise the rough time's window in the local time zone
// ("today", "yesterday", "last week", "last month"; anything else gives no window).
TimeWindow date_window(const std::optional<std::string>& rough_time,
                       std::optional<int64_t> date_from, std::optional<int64_t> date_to);
// The same at the given current time.
TimeWindow date_window_at(const std::optional<std::string>& rough_time,
                          std::optional<int64_t> date_from, std::optional<int64_t> date_to,
                          int64_t now);

// The Unix time at which the local calendar day holding `now` begins.
int64_t local_day_start(int64_t now);

}  // namespace pindor
