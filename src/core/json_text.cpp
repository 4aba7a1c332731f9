#include "core/json_text.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pindor {
namespace {

// The reader's message without nlohmann's "[json.exception.parse_error.101] " tag.
std::string without_tag(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    if (const size_t end = what.find("] "); end != std::string_view::npos) {
      what.remove_prefix(end + 2);
    }
  }
  return std::string(what);
}

// The byte offset of the first bracket that opens one level too many, outside texts.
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

// Builds the value from the reader's events, counting nesting on the way so that the parse
// stops at the first array or object beyond the limit. `stack_` holds the arrays and objects
// being filled; a child is only ever added to the innermost one, so the pointers to the
// outer ones stay valid while it grows.
template <typename J>
class DepthLimitedBuilder final : public nlohmann::json_sax<J> {
  using Sax = nlohmann::json_sax<J>;

 public:
  explicit DepthLimitedBuilder(bool refuse_repeated_keys)
      : refuse_repeated_keys_(refuse_repeated_keys) {}

  bool null() override { return scalar(J(nullptr)); }
  bool boolean(bool v) override { return scalar(J(v)); }
  bool number_integer(typename Sax::number_integer_t v) override { return scalar(J(v)); }
  bool number_unsigned(typename Sax::number_unsigned_t v) override { return scalar(J(v)); }
  bool number_float(typename Sax::number_float_t v, const typename Sax::string_t&) override {
    return scalar(J(v));
  }
  bool string(typename Sax::string_t& v) override { return scalar(J(std::move(v))); }
  bool binary(typename Sax::binary_t& v) override {  // never met in JSON text
    return scalar(J::binary(std::move(v)));
  }

  bool start_object(std::size_t) override {
    if (!open()) return false;
    stack_.push_back(place(J(J::value_t::object)));
    if (refuse_repeated_keys_) keys_.emplace_back();
    if constexpr (kKeepsOrder) places_.emplace_back();
    return true;
  }
  bool key(typename Sax::string_t& k) override {
    if (refuse_repeated_keys_ && !keys_.back().insert(k).second && !repeated) repeated = k;
    if constexpr (kKeepsOrder) {
      // An ordered object looks a key up from its start, which made an object of many keys
      // quadratic to read; each open object keeps the place of every key it has instead.
      auto& object = stack_.back()->template get_ref<typename J::object_t&>();
      auto [place, added] = places_.back().try_emplace(k, object.size());
      if (added) object.emplace_back(std::move(k), J());
      slot_ = &(object.begin() + static_cast<std::ptrdiff_t>(place->second))->second;
    } else {
      slot_ = &(*stack_.back())[k];
    }
    return true;
  }
  bool end_object() override {
    if (refuse_repeated_keys_) keys_.pop_back();
    if constexpr (kKeepsOrder) places_.pop_back();
    return close();
  }
  bool start_array(std::size_t) override {
    if (!open()) return false;
    stack_.push_back(place(J(J::value_t::array)));
    return true;
  }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t read, const std::string&, const typename J::exception& ex) override {
    error = shorten_json_excerpt(without_tag(ex.what()));
    bytes_read = read;
    return false;
  }

  J root;
  bool too_deep = false;
  bool complete = false;             // a whole value has been read
  std::optional<std::string> error;  // the reader's fault
  size_t bytes_read = 0;
  std::optional<std::string> repeated;  // the first key met twice in one object

 private:
  // Puts `value` where the reader is: the root, the end of the innermost array or the slot
  // of the last key read.
  J* place(J value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    J& container = *stack_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }
  bool scalar(J value) {
    place(std::move(value));
    if (stack_.empty()) complete = true;
    return true;
  }
  bool open() {
    if (static_cast<int>(stack_.size()) >= kMaxJsonDepth) {
      too_deep = true;
      return false;
    }
    return true;
  }
  bool close() {
    stack_.pop_back();
    if (stack_.empty()) complete = true;
    return true;
  }

  static constexpr bool kKeepsOrder = std::is_same_v<J, OrderedJson>;

  const bool refuse_repeated_keys_;
  std::vector<J*> stack_;
  // Per open ordered object: where each of its keys stands.
  std::vector<std::unordered_map<std::string, size_t>> places_;
  J* slot_ = nullptr;
  std::vector<std::set<std::string>> keys_;  // one per open object, when keys are checked
};

}  // namespace

namespace {

// The reader's names for what it expected ("; expected string literal").
bool names_token_kind(std::string_view text) {
  static constexpr std::string_view kKinds[] = {"<uninitialized>",
                                                "true literal",
                                                "false literal",
                                                "null literal",
                                                "string literal",
                                                "number literal",
                                                "'['",
                                                "'{'",
                                                "']'",
                                                "'}'",
                                                "':'",
                                                "','",
                                                "<parse error>",
                                                "end of input",
                                                "'[', '{', or a literal",
                                                "unknown token"};
  return std::find(std::begin(kKinds), std::end(kKinds), text) != std::end(kKinds);
}

}  // namespace

std::string json_text_position(std::string_view text, size_t offset) {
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

std::string shorten_json_excerpt(std::string description) {
  constexpr size_t kMaxExcerpt = 80;
  // The reader quotes the bad token once: "...; last read: '{token}'" or "number overflow
  // parsing '{token}'", the first followed by "; expected {kind}" when the reader knew what
  // should have come. The fixed text before the quote holds neither marker, so the first one
  // opens the excerpt; the token may hold anything, its own quotes and markers included, so
  // its end is found from the end of the message: the last "'; expected " when a kind the
  // reader names follows it, else the closing quote the message ends with.
  size_t from = std::string::npos;
  for (const std::string_view marker : {"last read: '", "parsing '"}) {
    if (const size_t at = description.find(marker); at != std::string::npos) {
      from = std::min(from, at + marker.size());
    }
  }
  if (from == std::string::npos) return description;
  constexpr std::string_view kExpected = "'; expected ";
  size_t end = std::string::npos;
  if (const size_t last = description.rfind(kExpected);
      last != std::string::npos && last >= from &&
      names_token_kind(std::string_view(description).substr(last + kExpected.size()))) {
    end = last;
  } else if (description.size() > from && description.back() == '\'') {
    end = description.size() - 1;
  }
  // A message of another shape keeps nothing after the cut.
  if (end == std::string::npos) end = description.size();
  if (end - from <= kMaxExcerpt) return description;
  size_t cut = from + kMaxExcerpt;
  while (cut > from && (static_cast<unsigned char>(description[cut]) & 0xC0) == 0x80) --cut;
  return description.substr(0, cut) + "..." + description.substr(end);
}

template <typename J>
std::optional<JsonTextFault> read_json_text(std::string_view text, J& out,
                                            const JsonTextOptions& options) {
  using Kind = JsonTextFault::Kind;
  DepthLimitedBuilder<J> builder(options.refuse_repeated_keys);
  const bool ok = J::sax_parse(text.begin(), text.end(), &builder, J::input_format_t::json,
                               /*strict=*/true, /*ignore_comments=*/false);
  if (builder.too_deep) {
    return JsonTextFault{Kind::too_deep, "recursion limit exceeded", first_too_deep_bracket(text),
                         false};
  }
  if (!ok || builder.error) {
    return JsonTextFault{Kind::syntax, builder.error.value_or("syntax error"), builder.bytes_read,
                         builder.complete};
  }
  // The reader takes a NUL byte outside a text for the end of input, so a complete value
  // followed by NUL and anything else would pass; a NUL inside a text is refused by the
  // reader itself. So after a successful parse the first NUL, if any, is the first byte
  // after the value and its whitespace.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return JsonTextFault{Kind::trailing_nul, "trailing characters", nul, true};
  }
  if (builder.repeated) {
    return JsonTextFault{Kind::repeated_key, "duplicate field `" + *builder.repeated + "`",
                         text.size(), true};
  }
  out = std::move(builder.root);
  return std::nullopt;
}

template <typename J>
Result<J> parse_json_text(std::string_view text, const JsonTextOptions& options) {
  J value;
  const auto fault = read_json_text(text, value, options);
  if (!fault) return value;
  switch (fault->kind) {
    case JsonTextFault::Kind::too_deep:
    case JsonTextFault::Kind::trailing_nul:
      return fail(fault->description + json_text_position(text, fault->offset));
    default:
      return fail(fault->description);
  }
}

template std::optional<JsonTextFault> read_json_text<Json>(std::string_view, Json&,
                                                           const JsonTextOptions&);
template std::optional<JsonTextFault> read_json_text<OrderedJson>(std::string_view, OrderedJson&,
                                                                  const JsonTextOptions&);
template Result<Json> parse_json_text<Json>(std::string_view, const JsonTextOptions&);
template Result<OrderedJson> parse_json_text<OrderedJson>(std::string_view, const JsonTextOptions&);

}  // namespace pindor
