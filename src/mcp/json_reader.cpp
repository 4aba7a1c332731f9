#include "mcp/json_reader.h"

#include <cstddef>
#include <string>

#include "core/json_text.h"

namespace pindor::mcp {
namespace {

// The reader writes "parse error at line 1, column 2: what"; the reply says
// "what at line 1 column 2". A fault whose text names no position (a number too large,
// "number overflow parsing '1e400'") gets the place of the last byte read. The quoted excerpt
// of the input has already been shortened by the shared reader.
std::string describe(std::string_view text, const JsonTextFault& fault) {
  std::string_view rest = fault.description;
  std::string position;
  if (rest.starts_with("parse error at ")) {
    const size_t colon = rest.find(": ");
    std::string_view at = rest.substr(15, colon == std::string_view::npos ? 0 : colon - 15);
    if (const size_t comma = at.find(", "); comma != std::string_view::npos) {
      position =
          " at " + std::string(at.substr(0, comma)) + " " + std::string(at.substr(comma + 2));
    }
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 2);
  } else if (rest.starts_with("parse error: ")) {
    rest.remove_prefix(13);
  }
  std::string description(rest);
  if (fault.value_complete) {
    description = "trailing characters";
  } else if (description.find("unexpected end of input") != std::string::npos) {
    if (description.find("while parsing object") != std::string::npos) {
      description = "EOF while parsing an object";
    } else if (description.find("while parsing array") != std::string::npos) {
      description = "EOF while parsing a list";
    } else {
      description = "EOF while parsing a value";
    }
  }
  if (position.empty()) {
    position = json_text_position(text, fault.offset > 0 ? fault.offset - 1 : 0);
  }
  return description + position;
}

}  // namespace

Result<Json> parse_json_line(std::string_view text) {
  // The reader skips a UTF-8 byte-order mark at the start; only JSON whitespace may stand
  // before the value, and no value begins with its first byte.
  if (text.starts_with('\xEF')) return fail("expected value" + json_text_position(text, 0));
  Json value;
  const auto fault = read_json_text(text, value);
  if (!fault) return value;
  switch (fault->kind) {
    case JsonTextFault::Kind::syntax:
      return fail(describe(text, *fault));
    default:
      return fail(fault->description + json_text_position(text, fault->offset));
  }
}

}  // namespace pindor::mcp
