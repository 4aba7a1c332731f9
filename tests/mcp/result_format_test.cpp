/*
 * Checks the text helpers that tool results are built from. human_size is tested against a table
 * of byte counts. local_datetime is tested under POSIX TZ rules, including both daylight-saving
 * changes and times outside the calendar's reach. files_result is tested on how it shapes file
 * records into JSON.
 */
#include "mcp/result_format.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "testing/scoped_env.h"

namespace pindor::mcp {
namespace {

// Units step by 1024 and stop at TB. INT64_MAX / 1024^4 is just under 8388608, so it prints
// "8388608.0 TB". Negative counts stay in bytes.
TEST(HumanSizeTest, WorkedValues) {
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {-5, "-5 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1280, "1.2 KB"},  // exact tie 1.25: the even digit stays
      {1408, "1.4 KB"},  // 1.375
      {1536, "1.5 KB"},
      {734003, "716.8 KB"},
      {1048525, "1024.0 KB"},  // 1023.95..., below the MB step, rounded up when written
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {5368709120, "5.0 GB"},
      {1125899906842624, "1024.0 TB"},
      {INT64_MAX, "8388608.0 TB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(human_size(c.bytes), c.text) << c.bytes;
  }
}

// Every test starts in UTC0; use_zone switches the zone for the rest of that test.
class TimeZoneTest : public ::testing::Test {
 protected:
  void use_zone(const char* zone) { zone_.use(zone); }

 private:
  pindor::testing::ScopedTimeZone zone_{"UTC0"};
};

TEST_F(TimeZoneTest, LocalMinutesFollowTheOffsetInForceAtThatInstant) {
  use_zone("UTC0");
  EXPECT_EQ(local_datetime(1700000000), "2023-11-14T22:13");
  // One second before the epoch falls in the previous minute, so negative times round down rather
  // than toward zero.
  EXPECT_EQ(local_datetime(-1), "1969-12-31T23:59");
  // In a POSIX TZ string the offset sign is inverted, so -1 means one hour ahead of UTC.
  use_zone("XXX-1");  // one hour east of UTC
  EXPECT_EQ(local_datetime(0), "1970-01-01T01:00");
  // Central Europe: 2024-03-31 01:00 UTC is the spring change, 2024-10-27 01:00 UTC the
  // autumn one.
  use_zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(local_datetime(1711846740), "2024-03-31T01:59");  // 00:59 UTC, winter time
  // Sixty seconds after the previous instant, the local text jumps from 01:59 to 03:00. In autumn,
  // the same sixty seconds take it back from 02:59 to 02:00.
  EXPECT_EQ(local_datetime(1711846800), "2024-03-31T03:00");  // 01:00 UTC, summer time
  EXPECT_EQ(local_datetime(1729990740), "2024-10-27T02:59");  // 00:59 UTC, summer time
  EXPECT_EQ(local_datetime(1729990800), "2024-10-27T02:00");  // 01:00 UTC, winter time
}

TEST_F(TimeZoneTest, TimesBeyondTheCalendarGiveTheEmptyText) {
  use_zone("UTC0");
  constexpr int64_t kYear = 31556952;  // mean Gregorian year in seconds
  // 200000 mean years after the epoch still gives a six-digit year. The tests below pin empty text
  // at 300000 years either way and at both int64 extremes.
  EXPECT_EQ(local_datetime(200000 * kYear).substr(0, 6), "201970");
  EXPECT_EQ(local_datetime(300000 * kYear), "");
  EXPECT_EQ(local_datetime(-300000 * kYear), "");
  EXPECT_EQ(local_datetime(INT64_MAX), "");
  EXPECT_EQ(local_datetime(INT64_MIN), "");
}

// The folder comes from the path's parent, not from the record's last field: "far" has "" there
// yet shows "/r". A missing time prints null, a time out of range prints "", and 1536 bytes prints
// "1.5 KB".
TEST(FilesResultTest, ShapesRecordsForTheAssistant) {
  pindor::testing::ScopedTimeZone utc("UTC0");
  FileRecord with_times{7, "/r/docs/plan.pdf", "plan.pdf", "pdf", 1536, 5, 1700000000, 9, "/r"};
  FileRecord bare{8, "/r/README", "README", "", 10, std::nullopt, std::nullopt, 9, "/r"};
  FileRecord far{9, "/r/far", "far", "", 0, std::nullopt, int64_t{9'000'000'000'000'000}, 9, ""};
  const Json result = files_result({with_times, bare, far});
  EXPECT_EQ(
      result.dump(),
      R"({"count":3,"files":[)"
      R"({"folder":"/r/docs","modified":"2023-11-14T22:13","name":"plan.pdf",)"
      R"("path":"/r/docs/plan.pdf","size":"1.5 KB","type":"pdf"},)"
      R"({"folder":"/r","modified":null,"name":"README","path":"/r/README","size":"10 B",)"
      R"("type":""},)"
      R"({"folder":"/r","modified":"","name":"far","path":"/r/far","size":"0 B","type":""}]})");
  EXPECT_EQ(files_result({}).dump(), R"({"count":0,"files":[]})");
}

}  // namespace
}  // namespace pindor::mcp
