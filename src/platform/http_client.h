// One blocking HTTP POST with a JSON body, for the AI services.
//
// Every call builds its own client (no connection survives it) and tells in which phase a
// failure happened, because callers word their messages by phase: "sending" covers the
// address check, connecting, TLS and waiting for the reply's status and headers; "reading"
// covers the body after the headers arrived. The time-out applies to each phase afresh.
//
// Safety: only http and https addresses are accepted, TLS certificates and host names are
// verified, redirects are never followed (a 3xx comes back as the reply), the body is capped,
// and nothing is logged: header values (API keys, tokens) never reach a message, and an
// address is shown without user name, password or query.
//
// Thread safety: calls are independent and may run on any thread; each blocks its caller.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pindor::platform {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpPostRequest {
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;
};

struct HttpOptions {
  // Limit for sending (connect through the reply's headers) and again for reading the body.
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
  // A body larger than this is a reading failure, so a runaway reply cannot exhaust memory.
  size_t max_body_bytes = size_t{8} << 20;
};

// A reply whose status and headers arrived. `body` holds the whole body, or the reading
// failure's text (time-out, broken connection, the size cap).
struct HttpReply {
  int status = 0;
  std::string content_type;
  Result<std::string> body = std::string();
};

// Sends `request` as a POST. The failure side is the sending failure's text, e.g.
// "error sending request for url (https://host/path): operation timed out".
Result<HttpReply> http_post(const HttpPostRequest& request, const HttpOptions& options = {});

// A streaming GET for downloads and manifests: https only, redirects followed but only to https,
// certificates and host names always verified. The body arrives piece by piece; a handler's
// failure stops the transfer and becomes the call's answer.
struct HttpGetRequest {
  std::string url;
  std::vector<HttpHeader> headers;
};

struct HttpGetOptions {
  // Limit for the whole transfer; none: no limit beyond `stall_limit`.
  std::optional<std::chrono::milliseconds> timeout;
  // A transfer that receives no byte for this long fails, so a connection that stalls (a
  // laptop suspended mid-download) cannot hang its caller for ever.
  std::chrono::milliseconds stall_limit = std::chrono::seconds(30);
  // Trusted certificates instead of the system's; only tests set it.
  std::optional<std::string> ca_file;
};

// The final reply's status line and length, after any redirects.
struct HttpGetHead {
  int status = 0;
  // A "Content-Length" that is a plain decimal number; none otherwise.
  std::optional<uint64_t> content_length;
};

struct HttpGetHandlers {
  // Runs once, before the first piece of the body (or at the end of a body-less reply).
  std::function<Status(const HttpGetHead&)> on_head;
  std::function<Status(std::string_view piece)> on_body;
};

// Runs the GET. The failure side is the handler's failure, or the transport's text, e.g.
// "error sending request for url (https://host/path): operation timed out".
Status http_get(const HttpGetRequest& request, const HttpGetOptions& options,
                const HttpGetHandlers& handlers);

// "404 Not Found": the status and its reason phrase, or the bare number without one.
std::string http_status_text(int status);

// The standard reason phrase of a status code ("Not Found"), none for a code without one.
std::optional<std::string_view> http_reason_phrase(int status);

// `body` as UTF-8 text, decoded from the charset that `content_type` declares (UTF-8 when it
// declares none); bytes that cannot be decoded become U+FFFD.
std::string http_body_text(std::string_view body, std::string_view content_type);

// `url` as it may be shown to the user: without user name, password, query or fragment.
std::string url_for_display(std::string_view url);

}  // namespace pindor::platform
