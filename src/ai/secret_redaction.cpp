#include "ai/secret_redaction.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <optional>
#include <span>

#include "base/search_text.h"
#include "base/text_match.h"
#include "base/unicode.h"
#include "base/utf8.h"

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

// A character written as an escape or a reference: its code point, and the length of what
// the text holds for it.
struct Spelled {
  char32_t code_point = 0;
  size_t length = 0;
};

// The JSON escape \uXXXX at `text[pos]`, a surrogate pair as two of them, written with `mark`
// ("\u", or "\\u" where a JSON string holds an escaped text); a lone half of a pair spells
// nothing.
std::optional<Spelled> json_escape_at(std::string_view text, size_t pos, std::string_view mark) {
  if (text.substr(pos, mark.size()) != mark) return std::nullopt;
  const size_t step = mark.size() + 4;
  const auto unit = hex_at(text, pos + mark.size(), 4);
  if (!unit) return std::nullopt;
  if (*unit >= 0xD800 && *unit <= 0xDBFF && text.substr(pos + step, mark.size()) == mark) {
    const auto low = hex_at(text, pos + step + mark.size(), 4);
    if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
      return Spelled{0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00), 2 * step};
    }
  }
  if (*unit >= 0xD800 && *unit <= 0xDFFF) return std::nullopt;
  return Spelled{*unit, step};
}

// The escape mark at `text[pos]` (a backslash): "\", or "\\" (a backslash escaped once more,
// as a JSON string writes a text that holds escapes) when a second backslash follows.
std::string_view escape_mark_at(std::string_view text, size_t pos) {
  return text.substr(pos, pos + 2 < text.size() && text[pos + 1] == '\\' ? 2 : 1);
}

// HTML's names for the ASCII punctuation a key may hold and for the blanks and invisible
// characters a page may put between its pieces.
struct NamedReference {
  std::string_view name;
  char32_t code_point;
};
constexpr NamedReference kNamedReferences[] = {
    {"amp", '&'},        {"lt", '<'},
    {"gt", '>'},         {"quot", '"'},
    {"apos", '\''},      {"excl", '!'},
    {"num", '#'},        {"dollar", '$'},
    {"percnt", '%'},     {"lpar", '('},
    {"rpar", ')'},       {"ast", '*'},
    {"plus", '+'},       {"comma", ','},
    {"period", '.'},     {"sol", '/'},
    {"colon", ':'},      {"semi", ';'},
    {"equals", '='},     {"quest", '?'},
    {"commat", '@'},     {"lsqb", '['},
    {"lbrack", '['},     {"bsol", '\\'},
    {"rsqb", ']'},       {"rbrack", ']'},
    {"Hat", '^'},        {"lowbar", '_'},
    {"grave", '`'},      {"lcub", '{'},
    {"lbrace", '{'},     {"verbar", '|'},
    {"vert", '|'},       {"rcub", '}'},
    {"rbrace", '}'},     {"Tab", 0x09},
    {"NewLine", 0x0A},   {"nbsp", 0xA0},
    {"shy", 0xAD},       {"ensp", 0x2002},
    {"emsp", 0x2003},    {"numsp", 0x2007},
    {"puncsp", 0x2008},  {"thinsp", 0x2009},
    {"hairsp", 0x200A},  {"ZeroWidthSpace", 0x200B},
    {"zwnj", 0x200C},    {"zwj", 0x200D},
    {"lrm", 0x200E},     {"rlm", 0x200F},
    {"NoBreak", 0x2060}, {"MediumSpace", 0x205F},
};

// The HTML character reference at `text[pos]`: "&#116;", "&#x74;" or a name of the table
// above, each ended by ";".
std::optional<Spelled> html_reference_at(std::string_view text, size_t pos) {
  if (pos >= text.size() || text[pos] != '&') return std::nullopt;
  const std::string_view rest = text.substr(pos + 1, 16);
  const size_t semicolon = rest.find(';');
  if (semicolon == std::string_view::npos || semicolon == 0) return std::nullopt;
  std::string_view name = rest.substr(0, semicolon);
  const size_t length = semicolon + 2;
  if (name[0] != '#') {
    for (const NamedReference& known : kNamedReferences) {
      if (known.name == name) return Spelled{known.code_point, length};
    }
    return std::nullopt;
  }
  name.remove_prefix(1);
  unsigned base = 10;
  if (!name.empty() && (name[0] == 'x' || name[0] == 'X')) {
    base = 16;
    name.remove_prefix(1);
  }
  if (name.empty() || name.size() > 7) return std::nullopt;
  char32_t value = 0;
  for (const char c : name) {
    const int digit = base == 16 ? hex_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) return std::nullopt;
    value = value * base + static_cast<char32_t>(digit);
  }
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return Spelled{value, length};
}

// A character whose UTF-8 bytes are written one at a time as `mark` and two hex digits
// ("%E2%80%8B" in a URL, "=E2=80=8B" in quoted-printable, "\xe2\x80\x8b" in a C or Python
// string).
std::optional<Spelled> escaped_utf8_at(std::string_view text, size_t pos, std::string_view mark) {
  char bytes[4];
  size_t count = 0;
  size_t needed = 1;
  const size_t step = mark.size() + 2;
  for (size_t at = pos; count < needed; at += step) {
    if (text.substr(at, mark.size()) != mark) return std::nullopt;
    const auto value = hex_at(text, at + mark.size(), 2);
    if (!value) return std::nullopt;
    bytes[count++] = static_cast<char>(*value);
    if (count == 1) needed = *value < 0xC0 ? 1 : *value < 0xE0 ? 2 : *value < 0xF0 ? 3 : 4;
  }
  const DecodedChar decoded = decode_utf8_at(std::string_view(bytes, count), 0);
  if (!decoded.valid || decoded.length != count) return std::nullopt;
  return Spelled{decoded.code_point, step * count};
}

// One way of reading the text at some position as the next bytes of a secret: `length` bytes
// of the text stand for the bytes `folded()`, in the form secrets are compared in (see
// folded_secret).
struct Reading {
  size_t length = 0;
  size_t size = 0;
  char bytes[15];
  std::string_view folded() const { return {bytes, size}; }
};
constexpr size_t kMostReadings = 4;
using Readings = Reading[kMostReadings];

void add_reading(Readings& out, size_t& n, size_t length, std::string_view folded) {
  if (folded.empty() || folded.size() > sizeof(Reading::bytes) || n == kMostReadings) return;
  Reading& reading = out[n++];
  reading.length = length;
  reading.size = folded.size();
  std::memcpy(reading.bytes, folded.data(), folded.size());
}

void add_byte_reading(Readings& out, size_t& n, size_t length, unsigned byte) {
  const char folded = ascii_lower(static_cast<char>(byte));
  add_reading(out, n, length, std::string_view(&folded, 1));
}

// The folded forms of the characters other than ASCII met in one message: a text in another
// script, or fullwidth, repeats a few characters many times.
class FoldCache {
 public:
  std::string_view fold(char32_t code_point) {
    Entry& entry = entries_[code_point % kEntries];
    if (entry.code_point != code_point) {
      const std::string folded = casefold_compat_char(code_point);
      entry.code_point = code_point;
      // A form too long to keep (some ligatures of Arabic) reads as nothing of a secret.
      entry.size = folded.size() <= sizeof(entry.bytes) ? folded.size() : 0;
      std::memcpy(entry.bytes, folded.data(), entry.size);
    }
    return {entry.bytes, entry.size};
  }

 private:
  static constexpr size_t kEntries = 512;
  struct Entry {
    char32_t code_point = 0xFFFFFFFF;
    size_t size = 0;
    char bytes[15];
  };
  std::array<Entry, kEntries> entries_;
};

// Every way the text at `pos` may stand for bytes of a secret, written to `out`; returns how
// many. The byte itself; a UTF-8 character as its NFKC_Casefold form (a fullwidth letter as
// the ASCII one); %XX (either case), quoted-printable's =XX, \xXX or two hex digits, for the
// byte they give; \/ \" \\ or \uXXXX (a surrogate pair as two of them) as JSON reads them; an
// HTML character reference for its character. ASCII letters read in lower case.
size_t readings_at(std::string_view text, size_t pos, Readings& out, FoldCache& folds) {
  size_t n = 0;
  if (pos >= text.size()) return 0;
  const char c = text[pos];
  const auto byte = static_cast<unsigned char>(c);
  // A byte of a character other than ASCII also reads as itself: a secret's character may be
  // spelled partly escaped (%C3 and then the second byte).
  add_byte_reading(out, n, 1, byte);
  if (byte >= 0x80) {
    const DecodedChar decoded = decode_utf8_at(text, pos);
    if (decoded.valid) {
      const std::string_view folded = folds.fold(decoded.code_point);
      if (folded != text.substr(pos, decoded.length)) add_reading(out, n, decoded.length, folded);
    }
    return n;
  }
  switch (c) {
    case '%':
    case '=':
      if (auto value = hex_at(text, pos + 1, 2)) add_byte_reading(out, n, 3, *value);
      break;
    case '\\': {
      if (pos + 1 >= text.size()) break;
      const char e = text[pos + 1];
      if (e == '/' || e == '"' || e == '\\')
        add_byte_reading(out, n, 2, static_cast<unsigned char>(e));
      const std::string_view mark = escape_mark_at(text, pos);
      const size_t letter = pos + mark.size();
      if (letter >= text.size()) break;
      if (text[letter] == 'x') {
        if (auto value = hex_at(text, letter + 1, 2))
          add_byte_reading(out, n, mark.size() + 3, *value);
      } else if (text[letter] == 'u') {
        const std::string_view escape = text.substr(pos, mark.size() + 1);
        if (auto escaped = json_escape_at(text, pos, escape)) {
          add_reading(out, n, escaped->length, folds.fold(escaped->code_point));
        }
      }
      break;
    }
    case '&':
      if (auto reference = html_reference_at(text, pos)) {
        add_reading(out, n, reference->length, folds.fold(reference->code_point));
      }
      break;
    default:
      if (auto value = hex_at(text, pos, 2)) add_byte_reading(out, n, 2, *value);
      break;
  }
  return n;
}

// Whether the character is one that a service, a page, a reader's excerpt or a wrapped line
// may put between the characters of a secret it shows while the secret still reads whole: a
// control character, white space (line breaks included), or one drawn as nothing.
bool is_filler_code_point(char32_t code_point) {
  if (code_point < 0x80) return code_point <= 0x20 || code_point == 0x7F;
  return code_point <= 0x9F || is_unicode_space(code_point) || is_invisible_char(code_point);
}

// Tags longer than this are not looked for (the scan for the end of one stays short).
constexpr size_t kLongestTag = 256;

// The length of the HTML tag or comment at `text[pos]` ("<b>", "</span>", "<br/>",
// "<span class=x>", "<!-- -->"), 0 when none begins there: a page shows none of it.
size_t html_tag_length(std::string_view text, size_t pos) {
  size_t i = pos + 1;
  if (i < text.size() && text[i] == '/') ++i;
  const bool comment = text.substr(pos, 4) == "<!--";
  if (!comment && (i >= text.size() || ascii_lower(text[i]) < 'a' || ascii_lower(text[i]) > 'z')) {
    return 0;
  }
  const size_t limit = std::min(text.size(), pos + kLongestTag);
  for (; i < limit; ++i) {
    if (text[i] == '>') return i + 1 - pos;
    if (text[i] == '<') return 0;
  }
  return 0;
}

// The length of the filler (is_filler_code_point) spelled at `text[pos]`, 0 when none is: the
// character itself; a JSON escape (\t \n \r \b \f, or \uXXXX of one); its UTF-8 bytes as %XX,
// quoted-printable's =XX or \xXX; quoted-printable's soft line break ("=" before a line break); an
// HTML character reference of one; an HTML tag; or "<U+XXXX>" as a JSON reader's excerpt
// shows a control character.
size_t filler_length(std::string_view text, size_t pos) {
  if (pos >= text.size()) return 0;
  const char c = text[pos];
  const auto byte = static_cast<unsigned char>(c);
  if (byte <= 0x20 || byte == 0x7F) return 1;
  auto spelled_filler = [](const std::optional<Spelled>& spelled) {
    return spelled && is_filler_code_point(spelled->code_point) ? spelled->length : 0;
  };
  if (byte >= 0x80) {
    const DecodedChar decoded = decode_utf8_at(text, pos);
    return decoded.valid && is_filler_code_point(decoded.code_point) ? decoded.length : 0;
  }
  switch (c) {
    case '\\': {
      const std::string_view mark = escape_mark_at(text, pos);
      const size_t letter = pos + mark.size();
      if (letter >= text.size()) return 0;
      const char e = text[letter];
      if (e == 't' || e == 'n' || e == 'r' || e == 'b' || e == 'f') return mark.size() + 1;
      const std::string_view escape = text.substr(pos, mark.size() + 1);
      if (e == 'x') return spelled_filler(escaped_utf8_at(text, pos, escape));
      if (e == 'u') return spelled_filler(json_escape_at(text, pos, escape));
      return 0;
    }
    case '%':
      return spelled_filler(escaped_utf8_at(text, pos, "%"));
    case '=': {
      const std::string_view next = text.substr(pos + 1, 2);
      if (next.starts_with('\r') || next.starts_with('\n') || next == "\\r" || next == "\\n") {
        return 1;  // the line break that follows is a filler of its own
      }
      return spelled_filler(escaped_utf8_at(text, pos, "="));
    }
    case '&':
      return spelled_filler(html_reference_at(text, pos));
    case '<':
      if (text.substr(pos, 3) == "<U+" && text.size() >= pos + 8 && text[pos + 7] == '>') {
        if (auto v = hex_at(text, pos + 3, 4); v && is_filler_code_point(*v)) return 8;
      }
      return html_tag_length(text, pos);
    default:
      return 0;
  }
}

// The readings and fillers of one message, each position's worked out once: at each place the
// search tries many secrets and runs, and each of them reads the same few positions after it.
class MessageReader {
 public:
  explicit MessageReader(std::string_view text) : text_(text), slots_(kSlots) {}

  std::string_view text() const { return text_; }

  // readings_at for `pos`; valid until the readings of another position are asked for.
  std::span<const Reading> readings(size_t pos) {
    Slot& slot = slot_at(pos);
    if (!slot.readings_known) {
      slot.count = readings_at(text_, pos, slot.readings, folds_);
      slot.readings_known = true;
    }
    return {slot.readings, slot.count};
  }

  // filler_length for `pos`.
  size_t filler(size_t pos) {
    Slot& slot = slot_at(pos);
    if (!slot.filler_known) {
      slot.filler = filler_length(text_, pos);
      slot.filler_known = true;
    }
    return slot.filler;
  }

 private:
  // Positions are kept by their place modulo this: far more than a search reads ahead.
  static constexpr size_t kSlots = 1024;
  struct Slot {
    size_t pos = std::string_view::npos;
    bool readings_known = false;
    bool filler_known = false;
    size_t count = 0;
    size_t filler = 0;
    Readings readings;
  };
  Slot& slot_at(size_t pos) {
    Slot& slot = slots_[pos % kSlots];
    if (slot.pos != pos) {
      slot.pos = pos;
      slot.readings_known = false;
      slot.filler_known = false;
    }
    return slot;
  }

  std::string_view text_;
  std::vector<Slot> slots_;
  FoldCache folds_;
};

// The text positions reached after reading each number of the pattern's bytes; reused from
// one position of the message to the next.
using Reached = std::vector<std::vector<size_t>>;

// The length of the longest spelling at `text[pos]` of `pattern`'s bytes from `start` on that
// reads at least `least` of them (all of them when `least` is the rest's length), 0 when
// there is none. Every reading of every byte is tried (readings_at), so a "%" or a backslash
// in the secret does not hide the escaped reading of the same characters: each count of bytes
// read keeps every text position some way of reading reaches. Between two bytes any number
// of fillers (filler_length) may stand, so a secret cut into short pieces is read whole; a
// spelling begins and ends with a byte of the secret.
size_t match_at(MessageReader& text, size_t pos, std::string_view pattern, size_t start,
                size_t least, Reached& reached) {
  if (start >= pattern.size() || pos >= text.text().size()) return 0;
  pattern.remove_prefix(start);
  if (reached.size() < pattern.size() + 1) reached.resize(pattern.size() + 1);
  reached[0].assign(1, pos);
  size_t furthest = 0;  // the largest count of bytes some reading got to; all above are empty
  for (size_t at = 0; at < pattern.size() && at <= furthest; ++at) {
    const std::string_view rest = pattern.substr(at);
    for (const size_t reached_at : reached[at]) {
      // After the first byte, the next one may follow fillers.
      for (size_t from = reached_at;;) {
        for (const Reading& reading : text.readings(from)) {
          const bool same =
              reading.size == 1 ? rest[0] == reading.bytes[0] : rest.starts_with(reading.folded());
          if (!same) continue;
          auto& next = reached[at + reading.size];
          const size_t to = from + reading.length;
          if (std::find(next.begin(), next.end(), to) == next.end()) next.push_back(to);
          furthest = std::max(furthest, at + reading.size);
        }
        const size_t filler = at == 0 ? 0 : text.filler(from);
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

// The secret in the form it is compared in: ASCII letters in lower case, every other character
// in its NFKC_Casefold form (a fullwidth letter as the ASCII one, an invisible character
// dropped); bytes that are no UTF-8 stay as they are.
std::string folded_secret(std::string_view secret) {
  std::string out;
  for (size_t i = 0; i < secret.size();) {
    const DecodedChar decoded = decode_utf8_at(secret, i);
    if (!decoded.valid) {
      out.append(secret.substr(i, decoded.length));
    } else {
      out += casefold_compat_char(decoded.code_point);
    }
    i += decoded.length;
  }
  return out;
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
  text = folded_secret(text);
  if (text.empty()) return;
  // A secret that folds to fewer characters than a run (it held invisible ones) is looked
  // for whole.
  if (char_count(text) < kShortestRedactedSecret) runs = false;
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
  MessageReader reader(message);
  // What the text at one place may begin with: a first byte that a reading here gives, and the
  // bytes that may follow it (what the same reading gives next, or what a reading after it
  // gives; any byte when a filler follows it).
  struct Beginning {
    char first = 0;
    bool any_second = false;
    std::bitset<256> second;
    bool may_begin(std::string_view text, size_t start) const {
      return start + 1 >= text.size() || any_second ||
             second.test(static_cast<unsigned char>(text[start + 1]));
    }
  };
  std::array<Beginning, kMostReadings> beginnings;
  for (size_t pos = 0; pos < message.size();) {
    size_t count = 0;
    for (const Reading& reading : reader.readings(pos)) {
      const std::string_view read = reading.folded();
      size_t b = 0;
      while (b < count && beginnings[b].first != read[0]) ++b;
      if (b == count) {
        beginnings[count++] = Beginning{};
        beginnings[b].first = read[0];
      }
      Beginning& beginning = beginnings[b];
      if (read.size() > 1) {
        beginning.second.set(static_cast<unsigned char>(read[1]));
        continue;
      }
      const size_t next = pos + reading.length;
      if (reader.filler(next) != 0) beginning.any_second = true;
      for (const Reading& following : reader.readings(next)) {
        beginning.second.set(static_cast<unsigned char>(following.folded()[0]));
      }
    }
    // The longest spelling at this place of a whole secret, or of a run of at least
    // kShortestRedactedSecret characters of one (a part cut off by a filler or by the end of
    // an excerpt). Only those whose first two bytes the text here may spell are looked for.
    size_t matched = 0;
    for (const Pattern& pattern : patterns_) {
      const std::string_view text = pattern.text;
      for (size_t b = 0; b < count; ++b) {
        const Beginning& beginning = beginnings[b];
        if (!pattern.runs) {
          if (beginning.first == text[0] && beginning.may_begin(text, 0)) {
            matched = std::max(matched, match_at(reader, pos, text, 0, text.size(), reached));
          }
          continue;
        }
        for (const Run& run : pattern.runs_by_byte[static_cast<unsigned char>(beginning.first)]) {
          if (!beginning.may_begin(text, run.start)) continue;
          matched = std::max(matched, match_at(reader, pos, text, run.start, run.least, reached));
        }
      }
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
