// Decoding of a command's JSON argument object, key by key, with the messages the interface
// shows for a bad call:
//   "invalid args `{key}` for command `{command}`: {reason}"
// where the reason for an absent required key is "command {command} missing required key
// {key}" and otherwise the JSON reader's own text.
//
// An argument object that is not a JSON object has no keys. Keys a command does not ask for
// are ignored; keys are compared exactly ("parent_path" is not "parentPath").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/json_record.h"

namespace pindor {

class CommandArgs {
 public:
  CommandArgs(std::string_view command, const Json& args) : command_(command), args_(args) {}

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<int64_t> int64(std::string_view key) const;
  Result<std::optional<int64_t>> optional_int64(std::string_view key) const;
  Result<std::optional<uint64_t>> optional_count(std::string_view key) const;
  Result<std::vector<std::string>> text_list(std::string_view key) const;

  // A required record decoded by its own reader (`T from_json(const Json&)` returning
  // Result<T>); the reader's message becomes the reason.
  template <typename Decode>
  auto record(std::string_view key, Decode decode) const -> decltype(decode(Json())) {
    const Json* value = find(key);
    if (!value) return missing(key);
    auto decoded = decode(*value);
    if (!decoded) return invalid(key, decoded.error());
    return decoded;
  }

  const std::string& command() const { return command_; }

 private:
  const Json* find(std::string_view key) const;
  Error missing(std::string_view key) const;
  Error invalid(std::string_view key, std::string_view reason) const;

  std::string command_;
  const Json& args_;
};

}  // namespace pindor
