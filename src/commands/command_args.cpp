/*
 * Implements the key-by-key readers of a command's argument object. Each reader looks the key up,
 * hands the value to a json_to_* converter, and wraps any converter failure with the key and the
 * command name through invalid. Required readers report an absent key through missing. Optional
 * readers treat an absent key and JSON null alike as none, but a present value of the wrong type
 * is still an error.
 */
#include "commands/command_args.h"

#include <fmt/format.h>

namespace pindor {

const Json* CommandArgs::find(std::string_view key) const {
  // An argument value that is not an object, such as an array or null, gives every key as absent.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

Error CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  return Error{fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason)};
}

Error CommandArgs::missing(std::string_view key) const {
  // The command name appears twice in the result: missing("path") for open_file gives "invalid
  // args `path` for command `open_file`: command open_file missing required key path".
  return invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  const Json* value = find(key);
  if (!value) return missing(key);
  auto s = json_to_string(*value);
  if (!s) return invalid(key, s.error());
  return s;
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  const Json* value = find(key);
  // Null counts as absent only in the optional readers; text() passes a null on to json_to_string.
  if (!value || value->is_null()) return std::optional<std::string>();
  auto s = json_to_string(*value);
  if (!s) return invalid(key, s.error());
  return std::optional<std::string>(std::move(*s));
}

Result<int64_t> CommandArgs::int64(std::string_view key) const {
  const Json* value = find(key);
  if (!value) return missing(key);
  auto i = json_to_int64(*value);
  if (!i) return invalid(key, i.error());
  return i;
}

Result<std::optional<int64_t>> CommandArgs::optional_int64(std::string_view key) const {
  const Json* value = find(key);
  if (!value || value->is_null()) return std::optional<int64_t>();
  auto i = json_to_int64(*value);
  if (!i) return invalid(key, i.error());
  return std::optional<int64_t>(*i);
}

Result<std::optional<uint64_t>> CommandArgs::optional_count(std::string_view key) const {
  const Json* value = find(key);
  if (!value || value->is_null()) return std::optional<uint64_t>();
  auto u = json_to_uint64(*value);
  if (!u) return invalid(key, u.error());
  return std::optional<uint64_t>(*u);
}

Result<std::vector<std::string>> CommandArgs::text_list(std::string_view key) const {
  const Json* value = find(key);
  if (!value) return missing(key);
  // The first item that is not a string stops the decoding, and its message does not say which
  // position failed.
  if (!value->is_array()) return invalid(key, invalid_type_message(*value, "a sequence"));
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const Json& item : *value) {
    auto s = json_to_string(item);
    if (!s) return invalid(key, s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace pindor
