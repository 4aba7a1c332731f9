/*
 * Turns parsed JSON values into typed record fields, with error messages in one fixed wording.
 * describe_json_value and invalid_type_message phrase type errors, and the json_to_* converters
 * check each value's kind and range. RecordReader wraps one object or array so that each field is
 * fetched by key in object form or by position in array form. open must succeed first, and the
 * reader keeps a pointer to the caller's Json, which must outlive it.
 */
#include "core/json_record.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace pindor {

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<uint64_t>());
    case Json::value_t::number_float: {
      // A whole number still reads as a float ("100.0"), so the message shows why it failed.
      const double d = value.get<double>();
      std::string text = fmt::format("{}", d);
      // Example: 100.0 formats as "100", which has no dot or exponent, so ".0" is appended.
      // Infinities and NaN are left as formatted.
      if (std::isfinite(d) && text.find_first_of(".eE") == std::string::npos) text += ".0";
      return fmt::format("floating point `{}`", text);
    }
    case Json::value_t::string:
      // dump() quotes and escapes the text, so the string x shows as string "x".
      return fmt::format("string {}", value.dump());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type_message(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

Result<int64_t> json_to_int64(const Json& value) {
  // is_number_integer is also true for unsigned numbers, so they are excluded here and
  // range-checked below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<uint64_t>();
    // Example: 9223372036854775807 passes. 9223372036854775808 is refused with an invalid-value
    // message rather than a type message.
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return static_cast<int64_t>(u);
    }
    return fail(fmt::format("invalid value: integer `{}`, expected i64", u));
  }
  return fail(invalid_type_message(value, "i64"));
}

Result<uint64_t> json_to_uint64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  // A signed integer such as -1 is of the right kind but out of range, so it gets an invalid-value
  // message rather than a type one.
  if (value.is_number_integer()) {
    return fail(fmt::format("invalid value: integer `{}`, expected u64", value.get<int64_t>()));
  }
  return fail(invalid_type_message(value, "u64"));
}

Result<std::string> json_to_string(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return fail(invalid_type_message(value, "a string"));
}

Result<RecordReader> RecordReader::open(const Json& value, std::string_view record,
                                        size_t field_count, std::optional<size_t> min_array) {
  // An object needs no length check: fields are found by key, extra keys are ignored, and absent
  // ones are left to each getter.
  if (value.is_object()) return RecordReader(&value, false);
  if (value.is_array()) {
    const size_t n = value.size();
    // Example: field_count 9 with no min_array needs exactly 9 elements; 8 fails as "invalid
    // length 8", and 10 fails as too many.
    const size_t min = min_array.value_or(field_count);
    if (n < min) {
      return fail(fmt::format("invalid length {}, expected struct {} with {} elements", n, record,
                              field_count));
    }
    if (n > field_count) {
      return fail(fmt::format("invalid length {}, expected fewer elements in array", n));
    }
    return RecordReader(&value, true);
  }
  return fail(invalid_type_message(value, fmt::format("struct {}", record)));
}

const Json* RecordReader::find(size_t index, std::string_view name) const {
  // An index past the end of a short array reads as absent, so the trailing fields that min_array
  // lets an array omit behave like missing keys.
  if (array_) return index < value_->size() ? &(*value_)[index] : nullptr;
  auto it = value_->find(name);
  return it == value_->end() ? nullptr : &*it;
}

Error RecordReader::missing(std::string_view name) const {
  return Error{fmt::format("missing field `{}`", name)};
}

Result<int64_t> RecordReader::required_int(size_t index, std::string_view name) const {
  const Json* v = find(index, name);
  if (!v) return missing(name);
  return json_to_int64(*v);
}

Result<std::optional<int64_t>> RecordReader::optional_int(size_t index,
                                                          std::string_view name) const {
  const Json* v = find(index, name);
  // An absent field and a null one both give an empty optional; any other value that is not an
  // integer is a type error.
  if (!v || v->is_null()) return std::optional<int64_t>();
  auto i = json_to_int64(*v);
  if (!i) return i.take_error();
  return std::optional<int64_t>(*i);
}

Result<std::string> RecordReader::required_string(size_t index, std::string_view name) const {
  const Json* v = find(index, name);
  if (!v) return missing(name);
  return json_to_string(*v);
}

Result<std::optional<std::string>> RecordReader::optional_string(size_t index,
                                                                 std::string_view name) const {
  const Json* v = find(index, name);
  if (!v || v->is_null()) return std::optional<std::string>();
  auto s = json_to_string(*v);
  if (!s) return s.take_error();
  return std::optional<std::string>(*s);
}

Result<std::vector<std::string>> RecordReader::string_list(size_t index, std::string_view name,
                                                           bool required) const {
  const Json* v = find(index, name);
  // A missing list is empty unless it is required. A present null is not a sequence and fails,
  // unlike in the optional getters.
  if (!v) {
    if (required) return missing(name);
    return std::vector<std::string>();
  }
  if (!v->is_array()) return fail(invalid_type_message(*v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v->size());
  // The first element that is not a string fails the whole list, and no partial list is returned.
  for (const auto& item : *v) {
    auto s = json_to_string(item);
    if (!s) return s.take_error();
    out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace pindor
