// Lenient reading of records from JSON, shared by every record the interface or an AI
// service sends us: a record is either an object (unknown keys ignored; optional fields may
// be missing or null) or an array holding every field in declaration order.
//
// Failures carry the reader's message: "missing field `source_root`", "invalid length 8,
// expected struct FileRecord with 9 elements", "invalid type: string \"x\", expected i64".
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pindor {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The JSON array of a list, each element by its own to_json (found by argument-dependent
// lookup), in the list's order.
template <typename T>
requires requires(const T& item) { to_json(item); }
OrderedJson to_json(const std::vector<T>& list) {
  OrderedJson array = OrderedJson::array();
  for (const T& item : list) array.push_back(to_json(item));
  return array;
}

// How a value looks in a type error: `string "abc"`, `integer 5`, `map`, `null`.
std::string describe_json_value(const Json& value);
// "invalid type: {described}, expected {expected}".
std::string invalid_type_message(const Json& value, std::string_view expected);

// JSON integer within the signed 64-bit range, else the reader's message.
Result<int64_t> json_to_int64(const Json& value);
Result<uint64_t> json_to_uint64(const Json& value);
Result<std::string> json_to_string(const Json& value);

class RecordReader {
 public:
  // `record` names the record in messages ("FileRecord"); `field_count` is the array form's
  // required length (arrays may be shorter only when `min_array` says so).
  static Result<RecordReader> open(const Json& value, std::string_view record, size_t field_count,
                                   std::optional<size_t> min_array = std::nullopt);

  // The value of field `index` / `name`, or null when the field is absent.
  const Json* find(size_t index, std::string_view name) const;

  Result<int64_t> required_int(size_t index, std::string_view name) const;
  Result<std::optional<int64_t>> optional_int(size_t index, std::string_view name) const;
  Result<std::string> required_string(size_t index, std::string_view name) const;
  Result<std::optional<std::string>> optional_string(size_t index, std::string_view name) const;
  Result<std::vector<std::string>> string_list(size_t index, std::string_view name,
                                               bool required) const;
  Error missing(std::string_view name) const;

  bool is_array() const { return array_; }

 private:
  RecordReader(const Json* value, bool array) : value_(value), array_(array) {}
  const Json* value_;
  bool array_;
};

}  // namespace pindor
