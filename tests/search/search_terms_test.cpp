/*
 * Tests the helpers that turn a free-text search into parts. merge_terms splits keywords and
 * description into lowercase word terms, infer_extensions maps words in a description to extension
 * groups, and infer_rough_time picks a named time range. local_day_start, date_window_at and
 * date_window turn a rough time or explicit bounds into a TimeWindow of epoch seconds. The time
 * tests run under a fixture that sets the process time zone, so day boundaries are checked against
 * local midnight, including in zones whose days last 23 or 25 hours.
 */
#include "search/search_terms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "testing/scoped_env.h"

namespace pindor {
namespace {

using Terms = std::vector<std::string>;

// Keyword words come before description words and duplicates stay. As the cases show, words such
// as "the", "a", "and", "from", "last", "week", "this" and "files" are dropped.
TEST(MergeTermsTest, WordsFromKeywordsThenDescription) {
  struct Case {
    std::optional<std::string> keywords;
    std::optional<std::string> description;
    Terms terms;
  };
  // Splitting follows Unicode: no-break and ideographic spaces separate words, an arrow separates
  // and vanishes, accented capitals are lowercased, and digits or numerals of other scripts count
  // as word characters. Inner hyphens and apostrophes stay, while "c++" keeps only "c".
  const Case cases[] = {
      {"The Q3 report, please!", std::nullopt, {"q3", "report", "please"}},
      {"invoice invoice", std::nullopt, {"invoice", "invoice"}},
      {"budget", "spreadsheet from last week", {"budget", "spreadsheet"}},
      {"the -- a", std::nullopt, {}},
      {"Résumé → ÄRGER", std::nullopt, {"résumé", "ärger"}},
      {"(budget), q3-report c++ This,", std::nullopt, {"budget", "q3-report", "c"}},
      {"  tabs\tand\u00a0nbsp\u3000ideographic  ", std::nullopt, {"tabs", "nbsp", "ideographic"}},
      {std::nullopt, "Yesterday's FILES", {"yesterday's"}},
      {std::nullopt, std::nullopt, {}},
      {"", "", {}},
      {"٣٤ Ⅻ", std::nullopt, {"٣٤", "ⅻ"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(merge_terms(c.keywords, c.description), c.terms)
        << "keywords: " << c.keywords.value_or("<none>")
        << " description: " << c.description.value_or("<none>");
  }
}

// Matching ignores case and works on substrings, so "crossword" and "decade" also pick groups.
// Each group is listed once, in table order rather than word order: "a picture of the spreadsheet"
// gives the spreadsheet group before the image group.
TEST(InferExtensionsTest, GroupsInTableOrder) {
  const std::pair<const char*, Terms> cases[] = {
      {"quarterly report as PDF", {"pdf", "docx", "doc"}},
      {"photos and drawings", {"dwg", "dxf", "jpg", "jpeg", "png"}},
      {"crossword puzzles", {"docx", "doc", "pdf"}},
      {"notes", {}},
      {"", {}},
      {"EXCEL Workbook", {"xlsx", "xls", "csv"}},
      {"a picture of the spreadsheet", {"xlsx", "xls", "csv", "jpg", "jpeg", "png"}},
      {"decade", {"dwg", "dxf"}},  // "cad" is a substring test
  };
  for (const auto& [description, extensions] : cases) {
    EXPECT_EQ(infer_extensions(description), extensions) << description;
  }
}

// The first word in the text that names a range decides. "this week" maps to "last week" and
// "todays" still yields "today". "this month" names nothing, so "changed this month or today"
// falls through to "today".
TEST(InferRoughTimeTest, FirstMatchingWordWins) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"what I saved this week", "last week"},
      {"changed this month or today", "today"},
      {"older stuff", std::nullopt},
      {"yesterday or today", "yesterday"},
      {"todays notes", "today"},
      {"LAST MONTH", "last month"},
      {"", std::nullopt},
  };
  for (const auto& [description, rough] : cases) {
    EXPECT_EQ(infer_rough_time(description), rough) << description;
  }
}

// Runs the test body under a time zone and puts the previous one back afterwards.
class TimeZoneTest : public ::testing::Test {
 protected:
  void use_zone(const char* zone) { zone_.use(zone); }

 private:
  // Each test starts in the POSIX zone "UTC0", so no case depends on the machine's own zone.
  pindor::testing::ScopedTimeZone zone_{"UTC0"};
};

// Today is the 86,400 seconds from local_day_start and yesterday is the 86,400 seconds before
// that, even on 23- and 25-hour days. Neither window follows the day's real length.
TEST_F(TimeZoneTest, TodayAndYesterdayAcrossDaylightSavingChanges) {
  struct Case {
    const char* zone;
    const char* when;  // for the failure message
    int64_t now;
    int64_t day_start;
  };
  const Case cases[] = {
      // Clocks go forward at 02:00; the day holds 23 hours.
      {"America/New_York", "2024-03-10 10:00 EDT", 1710079200, 1710046800},
      // The day after: yesterday's window still steps back 86,400 s from today's midnight.
      {"America/New_York", "2024-03-11 10:00 EDT", 1710165600, 1710129600},
      // Clocks go back at 03:00; the day holds 25 hours.
      {"Europe/Berlin", "2024-10-27 10:00 CET", 1730019600, 1729980000},
      {"Europe/Berlin", "2024-03-31 23:59:59 CEST", 1711922399, 1711839600},
      {"UTC", "2024-01-01 00:00:00", 1704067200, 1704067200},
      // Midnight is skipped: the day begins at 01:00.
      {"America/Santiago", "2024-09-08 10:00 -03", 1725800400, 1725768000},
      {"America/Havana", "2024-03-10 10:00 CDT", 1710079200, 1710046800},
      // Midnight happens twice: the day begins at the first.
      {"America/Havana", "2024-11-03 10:00 CST", 1730646000, 1730606400},
  };
  for (const auto& c : cases) {
    // The zone is switched before each case because local_day_start and date_window_at convert
    // through the process's current zone.
    use_zone(c.zone);
    EXPECT_EQ(local_day_start(c.now), c.day_start) << c.zone << " " << c.when;
    const TimeWindow today = date_window_at("today", std::nullopt, std::nullopt, c.now);
    // On a 23-hour day the window still ends 86,399 s after its start, which is one hour past the
    // next local midnight.
    EXPECT_EQ(today, (TimeWindow{c.day_start, c.day_start + 86'399})) << c.zone << " " << c.when;
    const TimeWindow yesterday = date_window_at("yesterday", std::nullopt, std::nullopt, c.now);
    EXPECT_EQ(yesterday, (TimeWindow{c.day_start - 86'400, c.day_start - 1}))
        << c.zone << " " << c.when;
  }
}

// The rough time is trimmed and case-folded. "last week" and "last month" reach back 604,800 s (7
// days) or 2,592,000 s (30 days) from now, with no upper bound, while unknown or empty text gives
// an empty window. Any explicit bound replaces the rough time completely: "today" with only from
// yields {from, none}, and from greater than to is kept as given.
TEST_F(TimeZoneTest, RoughTimesAndExplicitBounds) {
  use_zone("Europe/Berlin");
  const int64_t now = 1730019600;  // 2024-10-27 10:00 CET
  // s is the local midnight of the day holding now in this zone, the same pair as the earlier
  // table's case for this zone.
  const int64_t s = 1729980000;
  struct Case {
    std::optional<std::string> rough;
    std::optional<int64_t> from;
    std::optional<int64_t> to;
    TimeWindow window;
  };
  const Case cases[] = {
      {" Today ", std::nullopt, std::nullopt, {s, s + 86'399}},
      {"TODAY", std::nullopt, std::nullopt, {s, s + 86'399}},
      {"last week", std::nullopt, std::nullopt, {now - 604'800, std::nullopt}},
      {"Last Month", std::nullopt, std::nullopt, {now - 2'592'000, std::nullopt}},
      {"this week", std::nullopt, std::nullopt, {}},
      {"", std::nullopt, std::nullopt, {}},
      {std::nullopt, std::nullopt, std::nullopt, {}},
      {"today", 1'700'000'000, std::nullopt, {1'700'000'000, std::nullopt}},
      {"yesterday", std::nullopt, 5, {std::nullopt, 5}},
      {std::nullopt, 20, 10, {20, 10}},
      {"today", INT64_MIN, INT64_MAX, {INT64_MIN, INT64_MAX}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(date_window_at(c.rough, c.from, c.to, now), c.window)
        << "rough: " << c.rough.value_or("<none>") << " from: " << c.from.value_or(-1)
        << " to: " << c.to.value_or(-1);
  }
}

// date_window reads the clock itself, so the test checks relations rather than fixed values:
// yesterday ends one second before today starts.
TEST_F(TimeZoneTest, TodayAndYesterdayMeetWithoutGap) {
  use_zone("America/New_York");
  const auto today = date_window("today", std::nullopt, std::nullopt);
  const auto yesterday = date_window("yesterday", std::nullopt, std::nullopt);
  ASSERT_TRUE(today.from && yesterday.to);
  EXPECT_EQ(*yesterday.to + 1, *today.from);
  // localtime_r converts in the zone set above, so hour and minute 0 confirm that today starts at
  // a local midnight.
  const std::time_t start = static_cast<std::time_t>(*today.from);
  std::tm tm{};
  localtime_r(&start, &tm);
  EXPECT_EQ(tm.tm_hour, 0);
  EXPECT_EQ(tm.tm_min, 0);
}

}  // namespace
}  // namespace pindor
