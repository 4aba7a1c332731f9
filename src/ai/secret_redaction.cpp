#include "ai/secret_redaction.h"

#include <algorithm>
#include <optional>

#include "base/search_text.h"

namespace pindor {
namespace {

constexpr std::string_view kRedacted = "[redacted]";
constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kBase64Url =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte `count` hex digits at `text[pos]` spell, when they all are hex digits.
std::optional<unsigned> hex_at(std::string_view text, size_t pos, size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  unsigned value = 0;
  for (size_t i = 0; i < count; ++i) {
    const int digit = hex_value(text[pos + i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

// The UTF-8 bytes of a code point (a surrogate has none).
std::string utf8_of(unsigned code_point) {
  std::string out;
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | code_point >> 6));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point >= 0xD800 && code_point <= 0xDFFF) {
    return out;
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | code_point >> 12));
    out.push_back(static_cast<char>(0x80 | (code_point >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | code_point >> 18));
    out.push_back(static_cast<char>(0x80 | (code_point >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
  return out;
}

// One way of reading `text` at some position as the next bytes of a secret: `length`
// characters of the text stand for `bytes` bytes of the secret.
struct Spelling {
  size_t length = 0;
  size_t bytes = 0;
};

// Every way the text at `pos` spells the bytes of `pattern` from `at` on: the byte itself,
// %XX (either case), \/ \" \\, or \uXXXX (a surrogate pair as two of them) standing for the
// UTF-8 bytes of its code point. At most four, written to `out`; returns how many.
size_t spellings_at(std::string_view text, size_t pos, std::string_view pattern, size_t at,
                    Spelling (&out)[4]) {
  size_t n = 0;
  if (pos >= text.size() || at >= pattern.size()) return 0;
  const char c = text[pos];
  const char wanted = pattern[at];
  if (c == wanted) out[n++] = {1, 1};
  if (c == '%') {
    if (auto v = hex_at(text, pos + 1, 2); v && static_cast<char>(*v) == wanted) out[n++] = {3, 1};
  }
  if (c == '\\' && pos + 1 < text.size()) {
    const char e = text[pos + 1];
    if ((e == '/' || e == '"' || e == '\\') && e == wanted) out[n++] = {2, 1};
    if (e == 'u') {
      if (auto unit = hex_at(text, pos + 2, 4)) {
        unsigned code_point = *unit;
        size_t length = 6;
        if (*unit >= 0xD800 && *unit <= 0xDBFF && text.substr(pos + 6, 2) == "\\u") {
          if (auto low = hex_at(text, pos + 8, 4); low && *low >= 0xDC00 && *low <= 0xDFFF) {
            code_point = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
            length = 12;
          }
        }
        const std::string bytes = utf8_of(code_point);
        if (!bytes.empty() && pattern.substr(at).starts_with(bytes)) {
          out[n++] = {length, bytes.size()};
        }
      }
    }
  }
  return n;
}

// Whether the code point is a control character or a line break: what a service, a reader's
// excerpt or a wrapped line may put between the characters of a secret it shows.
bool is_filler_code_point(unsigned code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F) || code_point == 0x2028 ||
         code_point == 0x2029;
}

// Whether a filler (see filler_length) may begin with this byte.
bool may_begin_filler(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F || c == '\\' || c == '%' || c == '<' || byte == 0xC2 ||
         byte == 0xE2;
}

// The length of the control character or line break spelled at `text[pos]`, 0 when none is:
// the character itself (U+0085, U+2028 and U+2029 too), a JSON escape (\t \n \r \b \f, or
// \uXXXX of one), %XX of one, or "<U+XXXX>" as a JSON reader's excerpt shows one.
size_t filler_length(std::string_view text, size_t pos) {
  if (pos >= text.size()) return 0;
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x20 || byte == 0x7F) return 1;
  const std::string_view rest = text.substr(pos);
  if (rest.starts_with("\xC2\x85") || rest.starts_with("\xE2\x80\xA8") ||
      rest.starts_with("\xE2\x80\xA9")) {
    return byte == 0xC2 ? 2 : 3;
  }
  if (text[pos] == '\\' && pos + 1 < text.size()) {
    const char e = text[pos + 1];
    if (e == 't' || e == 'n' || e == 'r' || e == 'b' || e == 'f') return 2;
    if (e == 'u') {
      if (auto unit = hex_at(text, pos + 2, 4); unit && is_filler_code_point(*unit)) return 6;
    }
    return 0;
  }
  if (text[pos] == '%') {
    if (auto v = hex_at(text, pos + 1, 2); v && (*v < 0x20 || *v == 0x7F)) return 3;
    return 0;
  }
  if (rest.starts_with("<U+") && rest.size() >= 8 && rest[7] == '>') {
    if (auto v = hex_at(text, pos + 3, 4); v && is_filler_code_point(*v)) return 8;
  }
  return 0;
}

// The first byte that an escape at `text[pos]` (%XX, \/ \" \\, or \uXXXX with a surrogate
// pair) stands for; -1 when none begins there.
int first_escaped_byte(std::string_view text, size_t pos) {
  if (text[pos] == '%') {
    if (auto v = hex_at(text, pos + 1, 2)) return static_cast<int>(*v);
    return -1;
  }
  if (text[pos] != '\\' || pos + 1 >= text.size()) return -1;
  const char e = text[pos + 1];
  if (e == '/' || e == '"' || e == '\\') return static_cast<unsigned char>(e);
  if (e != 'u') return -1;
  auto unit = hex_at(text, pos + 2, 4);
  if (!unit) return -1;
  unsigned code_point = *unit;
  if (*unit >= 0xD800 && *unit <= 0xDBFF && text.substr(pos + 6, 2) == "\\u") {
    if (auto low = hex_at(text, pos + 8, 4); low && *low >= 0xDC00 && *low <= 0xDFFF) {
      code_point = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
    }
  }
  const std::string bytes = utf8_of(code_point);
  return bytes.empty() ? -1 : static_cast<unsigned char>(bytes[0]);
}

// The text positions reached after reading each number of the pattern's bytes; reused from
// one position of the message to the next.
using Reached = std::vector<std::vector<size_t>>;

// The length of the longest spelling at `text[pos]` of `pattern`'s bytes from `start` on that
// reads at least `least` of them (all of them when `least` is the rest's length), 0 when
// there is none. Every spelling of every byte is tried, so a "%" or a backslash in the secret
// does not hide the escaped reading of the same characters: each count of bytes read keeps
// every text position some way of reading reaches. Between two bytes any number of control
// characters and line breaks (filler_length) may stand, so a secret cut into short pieces is
// read whole; a spelling begins and ends with a byte of the secret.
size_t match_at(std::string_view text, size_t pos, std::string_view pattern, size_t start,
                size_t least, Reached& reached) {
  if (start >= pattern.size() || pos >= text.size()) return 0;
  pattern.remove_prefix(start);
  // A spelling of the first byte begins with that byte, "%" or a backslash.
  const char first = text[pos];
  if (first != pattern[0] && first != '%' && first != '\\') return 0;
  // Most places spell the bytes only as themselves: where neither the text nor the secret
  // holds an escape's first character before the two part, the literal reading is the only one.
  {
    const size_t limit = std::min(pattern.size(), text.size() - pos);
    size_t same = 0;
    bool escapes = false;
    for (; same < limit && text[pos + same] == pattern[same]; ++same) {
      if (pattern[same] == '%' || pattern[same] == '\\') escapes = true;
    }
    const bool escape_next =
        pos + same < text.size() &&
        (text[pos + same] == '%' || text[pos + same] == '\\' || may_begin_filler(text[pos + same]));
    if (!escapes && (same == pattern.size() || !escape_next)) {
      return same >= std::max<size_t>(least, 1) ? same : 0;
    }
  }
  if (reached.size() < pattern.size() + 1) reached.resize(pattern.size() + 1);
  reached[0].assign(1, pos);
  size_t furthest = 0;  // the largest count of bytes some reading got to; all above are empty
  Spelling found[4];
  for (size_t at = 0; at < pattern.size() && at <= furthest; ++at) {
    for (const size_t reached_at : reached[at]) {
      // After the first byte, the next one may follow fillers.
      for (size_t from = reached_at;;) {
        const size_t n = spellings_at(text, from, pattern, at, found);
        for (size_t i = 0; i < n; ++i) {
          auto& next = reached[at + found[i].bytes];
          const size_t to = from + found[i].length;
          if (std::find(next.begin(), next.end(), to) == next.end()) next.push_back(to);
          furthest = std::max(furthest, at + found[i].bytes);
        }
        const size_t filler = at == 0 ? 0 : filler_length(text, from);
        if (filler == 0) break;
        from += filler;
      }
    }
  }
  size_t longest = 0;
  for (size_t at = std::max<size_t>(least, 1); at <= furthest; ++at) {
    for (const size_t to : reached[at]) longest = std::max(longest, to - pos);
  }
  for (size_t at = 0; at <= furthest; ++at) reached[at].clear();
  return longest;
}

// The base64 characters of `secret` preceded by `offset` other bytes (0, 1 or 2) that depend
// on the secret's bytes alone: what stays the same wherever the secret lies in a longer text.
std::string base64_core(std::string_view secret, size_t offset, std::string_view alphabet) {
  std::string out;
  const size_t first_bit = offset * 8;
  const size_t end_bit = (offset + secret.size()) * 8;
  auto bit = [&](size_t i) {
    const size_t byte = i / 8 - offset;
    return (static_cast<unsigned char>(secret[byte]) >> (7 - i % 8)) & 1u;
  };
  for (size_t start = (first_bit + 5) / 6 * 6; start + 6 <= end_bit; start += 6) {
    unsigned value = 0;
    for (size_t i = start; i < start + 6; ++i) value = value << 1 | bit(i);
    out.push_back(alphabet[value]);
  }
  return out;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (auto v = hex_at(text, i + 1, 2)) {
        out.push_back(static_cast<char>(*v));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

void SecretRedactor::keep(std::string text, bool runs) {
  if (text.empty()) return;
  for (Pattern& known : patterns_) {
    if (known.text == text && known.runs == runs) return;
  }
  Pattern pattern;
  pattern.text = std::move(text);
  pattern.runs = runs;
  if (runs) {
    // Every place a run of kShortestRedactedSecret characters can begin, and the fewest bytes
    // from there that hold those characters whole.
    const std::string_view t = pattern.text;
    auto continuation = [&](size_t i) {
      return i < t.size() && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80;
    };
    std::vector<size_t> starts;
    for (size_t i = 0; i < t.size(); ++i) {
      if (!continuation(i)) starts.push_back(i);
    }
    for (size_t k = 0; k + kShortestRedactedSecret <= starts.size(); ++k) {
      size_t end = starts[k + kShortestRedactedSecret - 1] + 1;
      while (continuation(end)) ++end;
      const Run run{starts[k], end - starts[k]};
      pattern.runs_by_byte[static_cast<unsigned char>(t[run.start])].push_back(run);
    }
  }
  patterns_.push_back(std::move(pattern));
}

void SecretRedactor::add_forms(std::string_view secret, bool runs) {
  if (char_count(secret) < kShortestRedactedSecret) return;
  keep(std::string(secret), runs);
  for (size_t offset = 0; offset < 3; ++offset) {
    keep(base64_core(secret, offset, kBase64), true);
    keep(base64_core(secret, offset, kBase64Url), true);
  }
}

void SecretRedactor::add(std::string_view secret) { add_forms(secret, true); }

void SecretRedactor::add_url_credentials(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return;
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return;
  const std::string_view user_info = authority.substr(0, at);
  const size_t colon = user_info.find(':');
  if (colon == std::string_view::npos) {
    // A user name alone goes out as Basic credentials too ("user:"): often it is a token.
    add(user_info);
    add(percent_decoded(user_info));
    add(percent_decoded(user_info) + ":");
    return;
  }
  const std::string_view password = user_info.substr(colon + 1);
  add(password);
  add(percent_decoded(password));
  // The user name is no secret of its own: "user:password" as written is hidden whole (its
  // runs are the password's), its base64 forms by their runs like every secret's.
  add_forms(percent_decoded(user_info.substr(0, colon)) + ":" + percent_decoded(password), false);
}

std::string SecretRedactor::redact(std::string message) const {
  if (patterns_.empty()) return message;
  std::string out;
  out.reserve(message.size());
  Reached reached;
  for (size_t pos = 0; pos < message.size();) {
    // The longest spelling at this place of a whole secret, or of a run of at least
    // kShortestRedactedSecret characters of one (a part cut off by a control character, a
    // line break or the end of an excerpt).
    size_t matched = 0;
    // Only a run that begins with the byte spelled here can match: this byte itself, or the
    // first byte an escape beginning here stands for.
    const unsigned char here = static_cast<unsigned char>(message[pos]);
    const int escaped = first_escaped_byte(message, pos);
    for (const Pattern& pattern : patterns_) {
      const std::string_view text = pattern.text;
      matched = std::max(matched, match_at(message, pos, text, 0, text.size(), reached));
      auto runs_beginning_with = [&](size_t byte) {
        for (const Run& run : pattern.runs_by_byte[byte]) {
          // Read literally, the next byte must match too (a run is at least two bytes long).
          if (escaped < 0 && pos + 1 < message.size()) {
            const char next = message[pos + 1];
            if (next != text[run.start + 1] && !may_begin_filler(next)) continue;
          }
          matched = std::max(matched, match_at(message, pos, text, run.start, run.least, reached));
        }
      };
      runs_beginning_with(here);
      if (escaped >= 0 && escaped != here) runs_beginning_with(static_cast<size_t>(escaped));
    }
    if (matched != 0) {
      out.append(kRedacted);
      pos += matched;
    } else {
      out.push_back(message[pos++]);
    }
  }
  return out;
}

}  // namespace pindor
