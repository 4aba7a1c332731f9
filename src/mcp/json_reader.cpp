#include "mcp/json_reader.h"

#include <cstddef>
#include <string>

namespace pindor::mcp {
namespace {

// Builds the value through nlohmann's own DOM builder, counting nesting on the way so that
// the parse stops at the first array or object beyond the limit instead of growing the
// builder's stack without bound.
class DepthLimitedBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit DepthLimitedBuilder(Json& out) : dom_(out, false) {}

  bool null() { return scalar(dom_.null()); }
  bool boolean(bool v) { return scalar(dom_.boolean(v)); }
  bool number_integer(number_integer_t v) { return scalar(dom_.number_integer(v)); }
  bool number_unsigned(number_unsigned_t v) { return scalar(dom_.number_unsigned(v)); }
  bool number_float(number_float_t v, const string_t& s) { return scalar(dom_.number_float(v, s)); }
  bool string(string_t& v) { return scalar(dom_.string(v)); }
  bool binary(binary_t& v) { return scalar(dom_.binary(v)); }
  bool key(string_t& k) { return dom_.key(k); }

  bool start_object(std::size_t n) { return open() && dom_.start_object(n); }
  bool start_array(std::size_t n) { return open() && dom_.start_array(n); }
  bool end_object() { return close(dom_.end_object()); }
  bool end_array() { return close(dom_.end_array()); }

  bool parse_error(std::size_t bytes_read, const std::string&,
                   const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    bytes_read_ = bytes_read;
    return false;
  }

  bool too_deep() const { return too_deep_; }
  bool complete() const { return complete_; }
  const std::string& error() const { return error_; }
  // How many bytes the reader had taken when it met the fault.
  size_t bytes_read() const { return bytes_read_; }

 private:
  bool scalar(bool ok) {
    if (depth_ == 0) complete_ = true;
    return ok;
  }
  bool open() {
    if (++depth_ > kMaxJsonDepth) {
      too_deep_ = true;
      return false;
    }
    return true;
  }
  bool close(bool ok) {
    if (--depth_ == 0) complete_ = true;
    return ok;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  int depth_ = 0;
  bool too_deep_ = false;
  bool complete_ = false;
  std::string error_;
  size_t bytes_read_ = 0;
};

std::string where(std::string_view text, size_t offset) {
  size_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start + 1);
}

// The byte offset of the first bracket that opens one level too many, outside strings.
size_t first_too_deep_bracket(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return text.size();
}

// Cuts a long quoted excerpt ("last read: '...'") so that one bad token of megabytes does
// not come back whole; the cut falls on a character boundary.
std::string shorten_excerpt(std::string description) {
  constexpr size_t kMaxExcerpt = 80;
  const std::string marker = "last read: '";
  const size_t start = description.find(marker);
  if (start == std::string::npos) return description;
  const size_t from = start + marker.size();
  const size_t end = description.rfind('\'');
  if (end == std::string::npos || end < from || end - from <= kMaxExcerpt) return description;
  size_t cut = from + kMaxExcerpt;
  while (cut > from && (static_cast<unsigned char>(description[cut]) & 0xC0) == 0x80) --cut;
  return description.substr(0, cut) + "..." + description.substr(end);
}

// nlohmann writes "[json.exception.parse_error.101] parse error at line 1, column 2: what";
// the reply says "what at line 1 column 2". A fault whose text names no position (a number
// too large, "number overflow parsing '1e400'") gets the place of the last byte read.
std::string describe(std::string_view text, const std::string& what, size_t bytes_read,
                     bool value_complete) {
  std::string_view rest = what;
  if (const size_t bracket = rest.find("] "); bracket != std::string_view::npos) {
    rest.remove_prefix(bracket + 2);
  }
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
  if (value_complete) {
    description = "trailing characters";
  } else if (description.find("unexpected end of input") != std::string::npos) {
    if (description.find("while parsing object") != std::string::npos) {
      description = "EOF while parsing an object";
    } else if (description.find("while parsing array") != std::string::npos) {
      description = "EOF while parsing a list";
    } else {
      description = "EOF while parsing a value";
    }
  } else {
    description = shorten_excerpt(std::move(description));
  }
  if (position.empty()) position = where(text, bytes_read > 0 ? bytes_read - 1 : 0);
  return description + position;
}

}  // namespace

Result<Json> parse_json_line(std::string_view text) {
  // The reader skips a UTF-8 byte-order mark at the start; only JSON whitespace may stand
  // before the value, and no value begins with its first byte.
  if (text.starts_with('\xEF')) return fail("expected value" + where(text, 0));
  Json value;
  DepthLimitedBuilder builder(value);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder,
                                  nlohmann::detail::input_format_t::json, true, false);
  if (ok && !builder.too_deep() && builder.error().empty()) {
    // The reader takes a NUL byte outside a text for the end of input, so a complete value
    // followed by NUL and anything else would pass; a NUL inside a text is refused by the
    // reader itself. So after a successful parse the first NUL, if any, is the first byte
    // after the value and its whitespace.
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos) return fail("trailing characters" + where(text, nul));
    return value;
  }
  if (builder.too_deep()) {
    return fail("recursion limit exceeded" + where(text, first_too_deep_bracket(text)));
  }
  if (builder.error().empty()) return fail("expected value" + where(text, 0));
  return fail(describe(text, builder.error(), builder.bytes_read(), builder.complete()));
}

}  // namespace pindor::mcp
