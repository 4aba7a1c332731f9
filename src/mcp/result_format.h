// The result objects of the MCP tools, written for an AI assistant: sizes as short readable
// text, times as local minutes, and only the fields an assistant needs to pick a file.
//
// Every object here is a plain Json map, so its keys come out in ascending byte order.
// Building a result never fails. Thread safety: pure functions (local_datetime reads the
// process's time zone).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_record.h"
#include "core/json_record.h"

namespace pindor::mcp {

// "{n} B" below 1024 (negative counts included), else one decimal in KB, MB, GB or TB
// (powers of 1024; TB is the last unit), rounded to nearest with ties to even: "1.2 KB".
std::string human_size(int64_t bytes);

// The local date and time "YYYY-MM-DDTHH:MM" of a Unix time, in the time zone in force at
// that instant; "" for a time beyond the calendar range (hundreds of thousands of years).
std::string local_datetime(int64_t unix_seconds);

// local_datetime of the time, or null when there is none.
Json time_or_null(const std::optional<int64_t>& unix_seconds);

// {folder, modified, name, path, size, type}
Json file_object(const FileRecord& record);
// {count, files}
Json files_result(const std::vector<FileRecord>& records);

}  // namespace pindor::mcp
