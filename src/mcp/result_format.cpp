/*
 * Turns index records into the Json objects the tools return. human_size and local_datetime make
 * the text for sizes and times, and the object builders use them. Before localtime_r is called, a
 * day-to-year calculation bounds the year.
 */
#include "mcp/result_format.h"

#include <time.h>

#include <charconv>
#include <cstdio>
#include <system_error>

#include "base/path_text.h"

namespace pindor::mcp {
namespace {

// Years that the date and time writer covers; times outside give the empty text.
constexpr int64_t kMinYear = -262143;
constexpr int64_t kMaxYear = 262142;

// The civil year of a day count since 1970-01-01 (proleptic Gregorian calendar).
int64_t year_of_day(int64_t days) {
  // Shifts the count so that day 0 is 0000-03-01, then splits it into 400-year eras of 146097
  // days; because years start in March, the leap day comes last and January and February belong to
  // the next year. Example: day 0 gives z 719468, era 4, yoe 369, month 1, year 1970.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  return yoe + era * 400 + (month <= 2 ? 1 : 0);
}

// Rounds toward negative infinity: floor_div(-1, 86400) is -1, so the last second of 1969 falls on
// day -1, not day 0.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

std::string human_size(int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) * (1.0 / 1024.0);
  size_t unit = 0;
  // 1536 bytes gives 1.5 KB. 1048576 gives 1024 KB, which steps up once to 1.0 MB. Anything larger
  // than that stays in TB.
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value *= 1.0 / 1024.0;
    ++unit;
  }
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  // If formatting fails, the plain byte count is written instead.
  if (ec != std::errc()) return std::to_string(bytes) + " B";
  return std::string(buffer, end) + " " + kUnits[unit];
}

std::string local_datetime(int64_t unix_seconds) {
  const int64_t utc_year = year_of_day(floor_div(unix_seconds, 86400));
  // The bound is checked on the UTC year, before localtime_r ever sees the time.
  if (utc_year < kMinYear || utc_year > kMaxYear) return "";
  const time_t t = static_cast<time_t>(unix_seconds);
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return "";
  // tm_year is widened before 1900 is added, so the sum cannot overflow int.
  const long long year = static_cast<long long>(local.tm_year) + 1900;
  char buffer[64];
  // The sign is written apart from the digits so a negative year still pads to four: year -5
  // becomes -0005.
  const int n = std::snprintf(buffer, sizeof buffer, "%s%04lld-%02d-%02dT%02d:%02d",
                              year < 0 ? "-" : "", year < 0 ? -year : year, local.tm_mon + 1,
                              local.tm_mday, local.tm_hour, local.tm_min);
  if (n < 0) return "";
  return std::string(buffer, static_cast<size_t>(n));
}

Json time_or_null(const std::optional<int64_t>& unix_seconds) {
  if (!unix_seconds) return nullptr;
  return local_datetime(*unix_seconds);
}

Json file_object(const FileRecord& record) {
  Json object = Json::object();
  const auto folder = parent_text(record.path);
  // A path with no parent text gets null rather than an empty string.
  object["folder"] = folder ? Json(std::string(*folder)) : Json(nullptr);
  object["modified"] = time_or_null(record.modified_at);
  object["name"] = record.name;
  object["path"] = record.path;
  object["size"] = human_size(record.size_bytes);
  object["type"] = record.extension;
  return object;
}

Json files_result(const std::vector<FileRecord>& records) {
  Json files = Json::array();
  for (const auto& record : records) files.push_back(file_object(record));
  Json result = Json::object();
  result["count"] = records.size();
  result["files"] = std::move(files);
  return result;
}

}  // namespace pindor::mcp
