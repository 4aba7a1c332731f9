/*
 * Sends one JSON POST to an AI provider and turns its reply into a feature's record, in two ways.
 * Both exchanges follow the same steps: fill a redactor with the credentials, serialize the body
 * compactly, post it, reject a status outside 2xx, check that the body was read, parse it with
 * repeated keys refused and hand it to the caller's reader. The Responses exchange also wraps the
 * prompt in an envelope and pulls the answer text out of the reply document, then parses that text
 * as the record. Every failure message passes through the redactor except the fixed missing-text
 * one, which holds no reply content.
 */
#include "ai/ai_exchange.h"

#include <fmt/format.h>

#include "ai/secret_redaction.h"
#include "core/json_text.h"

namespace pindor {
namespace {

// Prefix placed before a parser or reader message, so that a bad body is worded the same way in
// both exchanges.
constexpr std::string_view kDecodeError = "error decoding response body: ";

// Compact, and invalid UTF-8 (never expected) replaced rather than thrown on.
template <typename J>
std::string compact(const J& body) {
  return body.dump(-1, ' ', false, J::error_handler_t::replace);
}

Result<platform::HttpReply> post_json(const std::string& url, const std::string& body,
                                      const std::optional<std::string>& bearer,
                                      const AiTransport& transport) {
  platform::HttpPostRequest request{url, {{"Content-Type", "application/json"}}, body};
  // The Authorization header is added only when a token exists, so a hosted config without
  // app_token sends no Authorization header.
  if (bearer) request.headers.push_back({"Authorization", "Bearer " + *bearer});
  return platform::http_post(request, transport.http);
}

}  // namespace

Json responses_envelope(const std::string& model, const ResponsesPrompt& prompt) {
  Json envelope = Json::object();
  envelope["input"] = Json::array({
      Json{{"content", prompt.system_text}, {"role", "system"}},
      Json{{"content", prompt.user_text}, {"role", "user"}},
  });
  envelope["model"] = model;
  envelope["reasoning"] = Json{{"effort", "low"}};
  envelope["text"] = Json{{"format", Json{{"name", prompt.schema_name},
                                          {"schema", prompt.schema},
                                          {"strict", true},
                                          {"type", "json_schema"}}}};
  return envelope;
}

Result<platform::HttpReply> openai_success_response(platform::HttpReply reply) {
  // For example, a 404 gives "AI request failed with 404 Not Found: <body>", and a code with no
  // known phrase gets "<unknown status code>" instead.
  if (reply.status >= 200 && reply.status <= 299) return reply;
  const auto phrase = platform::http_reason_phrase(reply.status);
  const std::string status =
      fmt::format("{} {}", reply.status, phrase ? *phrase : "<unknown status code>");
  const std::string body = reply.body.ok()
                               ? platform::http_body_text(*reply.body, reply.content_type)
                               : std::string("OpenAI did not return an error body.");
  return fail(fmt::format("AI request failed with {}: {}", status, body));
}

std::optional<std::string> extract_openai_text(const Json& document) {
  if (!document.is_object()) return std::nullopt;
  // A top-level string output_text takes precedence over anything in the output array.
  if (auto it = document.find("output_text"); it != document.end() && it->is_string()) {
    return it->get<std::string>();
  }
  auto output = document.find("output");
  if (output == document.end() || !output->is_array()) return std::nullopt;
  // The first string found in document order wins, and within one part "text" is checked before
  // "output_text". Elements that are not objects or arrays are skipped rather than failing.
  for (const Json& item : *output) {
    if (!item.is_object()) continue;
    auto content = item.find("content");
    if (content == item.end() || !content->is_array()) continue;
    for (const Json& part : *content) {
      if (!part.is_object()) continue;
      if (auto t = part.find("text"); t != part.end() && t->is_string()) {
        return t->get<std::string>();
      }
      if (auto t = part.find("output_text"); t != part.end() && t->is_string()) {
        return t->get<std::string>();
      }
    }
  }
  return std::nullopt;
}

Result<Json> parse_record_json(std::string_view text) {
  // Refusing repeated keys means an object such as {"a":1,"a":2} is an error instead of silently
  // keeping one of the values.
  return parse_json_text<Json>(text, {.refuse_repeated_keys = true});
}

Status hosted_exchange(const LumicorApiConfig& config, std::string_view path,
                       const OrderedJson& body, const AiReplyReader& read_reply,
                       const AiTransport& transport) {
  const auto& token = config.app_token;
  // The redactor is filled before any request is made, so that even a transport error that echoes
  // the URL has the token and any user:password in base_url hidden.
  SecretRedactor secrets;
  if (token) secrets.add(*token);
  secrets.add_url_credentials(config.base_url);
  const std::string url = config.base_url + std::string(path);
  auto sent = post_json(url, compact(body), token, transport);
  if (!sent) return fail(secrets.redact("Could not reach Pindor AI: " + sent.error()));
  auto reply = openai_success_response(std::move(*sent));
  if (!reply) return fail(secrets.redact(reply.error()));
  if (!reply->body) {
    return fail(secrets.redact("Could not read Pindor AI response: " + reply->body.error()));
  }
  auto parsed = parse_record_json(*reply->body);
  // A parse failure is turned into the Status so that it gets the same decode-error wording as a
  // reader failure.
  Status read = parsed ? read_reply(*parsed) : Status(parsed.take_error());
  if (!read) {
    return fail(secrets.redact(
        fmt::format("Could not read Pindor AI response: {}{}", kDecodeError, read.error())));
  }
  return {};
}

Status responses_exchange(const OpenAiConfig& config, const ResponsesPrompt& prompt,
                          const AiReplyReader& read_answer, std::string_view parse_error_template,
                          const AiTransport& transport) {
  const std::optional<std::string> key = config.api_key;
  SecretRedactor secrets;
  secrets.add(config.api_key);
  const Json envelope = responses_envelope(config.model, prompt);
  auto sent = post_json(transport.openai_responses_url, compact(envelope), key, transport);
  if (!sent) return fail(secrets.redact("Could not reach OpenAI: " + sent.error()));
  auto reply = openai_success_response(std::move(*sent));
  if (!reply) return fail(secrets.redact(reply.error()));
  if (!reply->body) {
    return fail(secrets.redact("Could not read OpenAI response: " + reply->body.error()));
  }
  auto document = parse_json_text<Json>(*reply->body);
  if (!document) {
    return fail(secrets.redact(
        fmt::format("Could not read OpenAI response: {}{}", kDecodeError, document.error())));
  }
  const auto text = extract_openai_text(*document);
  if (!text) return fail("OpenAI response did not include text output.");
  auto parsed = parse_record_json(*text);
  Status read = parsed ? read_answer(*parsed) : Status(parsed.take_error());
  if (!read) {
    // fmt::runtime is needed because the template is only known at run time, so its "{}" is
    // checked when formatting rather than at compile time.
    return fail(secrets.redact(fmt::format(fmt::runtime(parse_error_template), read.error())));
  }
  return {};
}

}  // namespace pindor
