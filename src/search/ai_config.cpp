#include "search/ai_config.h"

#include <cstdlib>

#include "platform/utf8.h"

#ifndef PINDOR_AI_BASE_URL
#define PINDOR_AI_BASE_URL ""
#endif

namespace pindor {

const std::string_view kDefaultLumicorApiBaseUrl = PINDOR_AI_BASE_URL;
namespace {

// The value of `name`, none when unset or not valid UTF-8.
std::optional<std::string> read_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  std::string s(value);
  if (!platform::is_valid_utf8(s)) return std::nullopt;
  return s;
}

// A key or token is sent as a header value; a line break or NUL inside it would end that
// header and start another, so such a value is treated as not set at all.
bool usable_secret(std::string_view s) {
  return !s.empty() && s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Decodes the code point at `s[i]` (valid UTF-8) and its length.
char32_t decode_at(std::string_view s, size_t i, size_t* len) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    *len = 1;
    return b;
  }
  size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  if (i + n > s.size()) n = s.size() - i;
  char32_t cp = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  *len = n;
  return cp;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

namespace ai {

std::string_view trim_white_space(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t len = 0;
    if (!is_white_space(decode_at(text, start, &len))) break;
    start += len;
  }
  size_t end = start;  // one past the last character that is not white space
  for (size_t i = start; i < text.size();) {
    size_t len = 0;
    const char32_t c = decode_at(text, i, &len);
    i += len;
    if (!is_white_space(c)) end = i;
  }
  return text.substr(start, end - start);
}

}  // namespace ai

Result<OpenAiConfig> openai_config() {
  const auto key = read_env("OPENAI_API_KEY");
  if (!key) return fail(std::string(kAiNotAvailableMessage));
  const std::string_view api_key = ai::trim_white_space(*key);
  if (!usable_secret(api_key)) return fail(std::string(kAiNotAvailableMessage));

  std::string model(kDefaultOpenAiModel);
  if (const auto m = read_env("OPENAI_MODEL")) {
    const std::string_view trimmed = ai::trim_white_space(*m);
    if (!trimmed.empty()) model = std::string(trimmed);
  }
  return OpenAiConfig{std::string(api_key), std::move(model)};
}

std::optional<LumicorApiConfig> lumicor_api_config() {
  const std::string raw =
      read_env("LUMICOR_API_BASE_URL").value_or(std::string(kDefaultLumicorApiBaseUrl));
  std::string_view base = ai::trim_white_space(raw);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (base.empty()) return std::nullopt;

  LumicorApiConfig config{std::string(base), std::nullopt};
  if (const auto token = read_env("LUMICOR_APP_TOKEN")) {
    const std::string_view trimmed = ai::trim_white_space(*token);
    if (usable_secret(trimmed)) config.app_token = std::string(trimmed);
  }
  return config;
}

}  // namespace pindor
