#include "ai/ai_config.h"

#include <cstdlib>

#include "base/search_text.h"
#include "base/utf8.h"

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
  if (!is_valid_utf8(s)) return std::nullopt;
  return s;
}

// A key or token is sent as a header value; a line break or NUL inside it would end that
// header and start another, so such a value is treated as not set at all.
bool usable_secret(std::string_view s) {
  return !s.empty() && s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

Result<OpenAiConfig> openai_config() {
  const auto key = read_env("OPENAI_API_KEY");
  if (!key) return fail(std::string(kAiNotAvailableMessage));
  const std::string_view api_key = trim_white_space(*key);
  if (!usable_secret(api_key)) return fail(std::string(kAiNotAvailableMessage));

  std::string model(kDefaultOpenAiModel);
  if (const auto m = read_env("OPENAI_MODEL")) {
    const std::string_view trimmed = trim_white_space(*m);
    if (!trimmed.empty()) model = std::string(trimmed);
  }
  return OpenAiConfig{std::string(api_key), std::move(model)};
}

std::optional<LumicorApiConfig> lumicor_api_config() {
  const std::string raw =
      read_env("LUMICOR_API_BASE_URL").value_or(std::string(kDefaultLumicorApiBaseUrl));
  std::string_view base = trim_white_space(raw);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (base.empty()) return std::nullopt;

  LumicorApiConfig config{std::string(base), std::nullopt};
  if (const auto token = read_env("LUMICOR_APP_TOKEN")) {
    const std::string_view trimmed = trim_white_space(*token);
    if (usable_secret(trimmed)) config.app_token = std::string(trimmed);
  }
  return config;
}

}  // namespace pindor
