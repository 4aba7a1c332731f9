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

// How many characters of `text` from `pos` spell the byte `wanted`: the byte itself, %XX, or
// a JSON escape of it; 0 when they do not.
size_t spelling_length(std::string_view text, size_t pos, unsigned char wanted) {
  if (pos >= text.size()) return 0;
  const char c = text[pos];
  if (static_cast<unsigned char>(c) == wanted) return 1;
  if (c == '%') {
    if (auto v = hex_at(text, pos + 1, 2); v && *v == wanted) return 3;
    return 0;
  }
  if (c == '\\' && pos + 1 < text.size()) {
    const char e = text[pos + 1];
    if ((e == '/' || e == '"' || e == '\\') && static_cast<unsigned char>(e) == wanted) return 2;
    if (e == 'u') {
      if (auto v = hex_at(text, pos + 2, 4); v && *v == wanted) return 6;
    }
  }
  return 0;
}

// The length of the spelling of `pattern` at `text[pos]`, 0 when there is none.
size_t match_at(std::string_view text, size_t pos, std::string_view pattern) {
  size_t at = pos;
  for (const char wanted : pattern) {
    const size_t n = spelling_length(text, at, static_cast<unsigned char>(wanted));
    if (n == 0) return 0;
    at += n;
  }
  return at - pos;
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

void SecretRedactor::add(std::string_view secret) {
  if (char_count(secret) < kShortestRedactedSecret) return;
  auto keep = [this](std::string pattern) {
    if (!pattern.empty() &&
        std::find(patterns_.begin(), patterns_.end(), pattern) == patterns_.end()) {
      patterns_.push_back(std::move(pattern));
    }
  };
  keep(std::string(secret));
  for (size_t offset = 0; offset < 3; ++offset) {
    keep(base64_core(secret, offset, kBase64));
    keep(base64_core(secret, offset, kBase64Url));
  }
  // Longer patterns first, so a short one never cuts a longer spelling in two.
  std::stable_sort(patterns_.begin(), patterns_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void SecretRedactor::add_url_credentials(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return;
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return;
  const std::string_view user_info = authority.substr(0, at);
  const size_t colon = user_info.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view password = user_info.substr(colon + 1);
  add(password);
  add(percent_decoded(password));
  add(percent_decoded(user_info.substr(0, colon)) + ":" + percent_decoded(password));
}

std::string SecretRedactor::redact(std::string message) const {
  if (patterns_.empty()) return message;
  std::string out;
  out.reserve(message.size());
  for (size_t pos = 0; pos < message.size();) {
    size_t matched = 0;
    for (const auto& pattern : patterns_) {
      if ((matched = match_at(message, pos, pattern)) != 0) break;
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
