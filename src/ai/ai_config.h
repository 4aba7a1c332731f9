// Which AI provider to ask, read from the environment on every request.
//
// The hosted Pindor AI service is used whenever a base address is configured: by
// LUMICOR_API_BASE_URL, or, when that is unset, by the address built in. A build without one
// (the default) and a LUMICOR_API_BASE_URL set blank (or to slashes only) switch the hosted
// service off, and the OpenAI Responses API is used. A variable that is unset or not valid
// UTF-8 counts as unset.
//
// Keys and tokens stay inside these records: nothing here logs them, and a value with a line
// break or NUL inside it (which would add header lines to the request) counts as unset.
//
// Thread safety: reads the process environment; safe while nobody changes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace pindor {

// The built-in hosted address, set when the program is built (PINDOR_AI_BASE_URL); empty
// unless the build names one.
extern const std::string_view kDefaultLumicorApiBaseUrl;
inline constexpr std::string_view kDefaultOpenAiModel = "gpt-5.6-luna";
inline constexpr std::string_view kAiNotAvailableMessage =
    "AI assistance is not available right now.";

// Settings for one OpenAI request; built on each call, never stored.
struct OpenAiConfig {
  std::string api_key;  // trimmed, non-empty
  std::string model;    // trimmed, non-empty
};

// Settings for one hosted request; built on each call, never stored.
struct LumicorApiConfig {
  std::string base_url;                  // trimmed, without trailing "/", non-empty
  std::optional<std::string> app_token;  // trimmed, non-empty when present
};

// OPENAI_API_KEY (required) and OPENAI_MODEL (default "gpt-5.6-luna"), or
// "AI assistance is not available right now.".
Result<OpenAiConfig> openai_config();

// LUMICOR_API_BASE_URL (default: the built-in address, if any) and LUMICOR_APP_TOKEN; none
// when the hosted service is switched off, in which case the token is not read.
std::optional<LumicorApiConfig> lumicor_api_config();

}  // namespace pindor
