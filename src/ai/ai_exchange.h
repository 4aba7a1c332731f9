// The two ways of asking an AI provider for a structured JSON answer, shared by the search
// interpretation and the organization suggestions:
//
// - the hosted exchange: POST the feature's own request record to a path under the hosted
//   service's base address; the reply body is the feature's record;
// - the Responses exchange: POST the Responses request envelope (system and user text, a
//   strict JSON schema) to the OpenAI Responses API; the reply's answer text is the record.
//
// Each exchange makes exactly one attempt with a new HTTP client and returns every failure as
// the user-facing message, with the key or token never in it. Nothing is logged.
//
// Thread safety: no shared state; each call blocks its caller for at most the time-outs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai/ai_config.h"
#include "base/result.h"
#include "core/json_record.h"
#include "platform/http_client.h"

namespace pindor {

inline constexpr std::string_view kOpenAiResponsesUrl = "https://api.openai.com/v1/responses";

// Where and how requests go. The defaults are the product's; tests point the Responses
// address at a local server and shorten the time-outs.
struct AiTransport {
  std::string openai_responses_url = std::string(kOpenAiResponsesUrl);
  platform::HttpOptions http;  // 30 s per phase, 8 MiB body cap
};

// What a feature puts into the Responses request envelope.
struct ResponsesPrompt {
  std::string system_text;
  std::string user_text;
  std::string schema_name;
  Json schema;
};

// The envelope: "input" (system then user message), "model", "reasoning" {"effort": "low"},
// "text" {"format": {name, schema, strict: true, type: "json_schema"}}; keys sorted.
Json responses_envelope(const std::string& model, const ResponsesPrompt& prompt);

// The reply unchanged when its status is 200..299; otherwise
// "AI request failed with {status}: {body}" ("OpenAI did not return an error body." when the
// body could not be read).
Result<platform::HttpReply> openai_success_response(platform::HttpReply reply);

// The answer text of a Responses document: a string "output_text", else the first string
// "text" or "output_text" of a content element of an "output" element; none otherwise.
std::optional<std::string> extract_openai_text(const Json& document);

// Parses a whole JSON text (white space allowed around it) as a record is read, through the
// shared depth-limited reader (127 levels): a key that occurs twice in one object makes it
// invalid. Fails with the reader's message.
Result<Json> parse_record_json(std::string_view text);

// Turns the parsed reply into the feature's record (kept by the caller), or the reader's
// message.
using AiReplyReader = std::function<Status(const Json&)>;

// POST `body` (keys in declared order) to base_url + `path`.
Status hosted_exchange(const LumicorApiConfig& config, std::string_view path,
                       const OrderedJson& body, const AiReplyReader& read_reply,
                       const AiTransport& transport = {});

// POST the envelope of `prompt`; `parse_error_template` words a bad answer text, its "{}"
// receiving the reader's message ("Could not parse AI suggestions: {}").
Status responses_exchange(const OpenAiConfig& config, const ResponsesPrompt& prompt,
                          const AiReplyReader& read_answer, std::string_view parse_error_template,
                          const AiTransport& transport = {});

}  // namespace pindor
