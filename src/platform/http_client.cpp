/*
 * Sends HTTP POST requests and streams HTTPS GET replies through libcurl, and turns response
 * bodies into UTF-8 text. Each request parses its URL, builds the header list, sets the shared
 * options and runs the easy handle on its own multi handle. The multi handle lets run_until ask
 * for a fresh deadline every round. Header and body callbacks record what they see in a
 * per-request struct (Transfer or GetTransfer), which the driver reads once the run ends.
 * init_curl_once comes first in every entry point that uses curl.
 */
#include "platform/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <iterator>
#include <mutex>

#include "base/text_match.h"
#include "base/utf8.h"

namespace pindor::platform {
namespace {

using Clock = std::chrono::steady_clock;

// curl_global_init must run once before other curl calls, and call_once makes only the first
// caller on any thread do it.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Compares ASCII case-insensitively, since header names may come in any case: "Content-Type: a/b"
// matches "content-type:". A text shorter than the prefix never matches.
bool iequals_prefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
  }
  return true;
}

// Header lines reach the callbacks with their CRLF, so the blank line that ends a head, "\r\n",
// trims to empty; the callbacks rely on that.
std::string_view trim_ascii(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Owns one CURLU handle. part returns an empty string when the part is absent or cannot be read,
// so url_for_display can test for a missing port with empty().
struct CurlUrl {
  CURLU* handle = curl_url();
  ~CurlUrl() { curl_url_cleanup(handle); }
  std::string part(CURLUPart which) const {
    char* out = nullptr;
    if (curl_url_get(handle, which, &out, 0) != CURLUE_OK || !out) return {};
    std::string s(out);
    curl_free(out);
    return s;
  }
};

// What the callbacks learn while the transfer runs.
struct Transfer {
  CURL* easy = nullptr;
  // Set once, on the blank line that ends the first head with a status of 200 or more;
  // read_started then starts the body's deadline.
  bool headers_done = false;
  Clock::time_point read_started;
  std::string content_type;
  std::string body;
  // on_body refuses any chunk that would take the body past this many bytes.
  size_t max_body_bytes = 0;
  bool too_large = false;
};

// curl calls this once per head line: the status line, every header and the closing blank line,
// for interim replies too.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * count;
  const std::string_view line(data, len);
  if (iequals_prefix(line, "HTTP/")) {
    t->content_type.clear();  // a new response (after an interim 1xx one)
  } else if (trim_ascii(line).empty()) {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    // An interim 100 Continue also ends in a blank line, and the code >= 200 test keeps it from
    // starting the body deadline early.
    if (code >= 200 && !t->headers_done) {
      t->headers_done = true;
      t->read_started = Clock::now();
    }
  } else if (iequals_prefix(line, "content-type:")) {
    // 13 is the length of "content-type:".
    t->content_type = std::string(trim_ascii(line.substr(13)));
  }
  return len;
}

// The size is checked before appending, so the body never exceeds the limit: with 1 MiB allowed,
// 1,048,000 bytes held and a 1,000-byte chunk, 1,049,000 > 1,048,576 sets too_large and nothing is
// kept.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * count;
  if (t->body.size() + len > t->max_body_bytes) {
    t->too_large = true;
    return 0;  // anything but len aborts the transfer with a write error
  }
  t->body.append(data, len);
  return len;
}

bool has_line_break_or_nul(std::string_view s) {
  // The explicit length of 3 keeps the NUL in the set; built from the literal alone, the view
  // would stop before it.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Whole MiB are shown as MiB, anything else in bytes: 2,097,152 gives "2 MiB", 1,500,000 gives
// "1500000 bytes".
std::string size_text(size_t bytes) {
  constexpr size_t kMiB = size_t{1} << 20;
  if (bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  return fmt::format("{} bytes", bytes);
}

// Owns the easy handle, its header list and its multi handle. The destructor detaches the easy
// handle from the multi before cleaning up either, and frees the header list only after the easy
// handle that points to it.
struct Easy {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  CURLM* multi = nullptr;
  ~Easy() {
    if (multi) {
      curl_multi_remove_handle(multi, handle);
      curl_multi_cleanup(multi);
    }
    curl_easy_cleanup(handle);
    curl_slist_free_all(headers);
  }
};

// Parses `text` into `url`; its scheme in lower case.
Result<std::string> parse_url(CurlUrl& url, const std::string& text) {
  const CURLUcode rc = curl_url_set(url.handle, CURLUPART_URL, text.c_str(), 0);
  if (rc != CURLUE_OK) return fail(fmt::format("invalid URL: {}", curl_url_strerror(rc)));
  std::string scheme = url.part(CURLUPART_SCHEME);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), ascii_lower);
  return scheme;
}

// Adds `headers` to the request's list; the name of the first one whose name or value holds
// a line break or NUL (which would smuggle further header lines in), else none.
std::optional<std::string> append_headers(curl_slist*& list,
                                          const std::vector<HttpHeader>& headers) {
  for (const auto& h : headers) {
    // Only the header's name is returned, so the error message never repeats the offending value.
    if (has_line_break_or_nul(h.name) || has_line_break_or_nul(h.value)) return h.name;
    list = curl_slist_append(list, (h.name + ": " + h.value).c_str());
  }
  return std::nullopt;
}

// The options every request shares: certificates and host names verified, no signals or
// progress meter, curl's message into `error_buffer`, the request's headers, the callbacks
// with their data, and a multi handle to run it on. False when that handle cannot be made.
bool prepare_transfer(Easy& easy, char* error_buffer, curl_write_callback on_head,
                      curl_write_callback on_data, void* data) {
  // curl keeps the list pointer it is given here, so every header must already be appended when
  // this runs.
  CURL* c = easy.handle;
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, easy.headers);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_head);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, data);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, data);
  easy.multi = curl_multi_init();
  if (!easy.multi) return false;
  curl_multi_add_handle(easy.multi, c);
  return true;
}

// Waits for socket activity, for curl's own timers or for `deadline`, whichever comes first,
// but never longer than a second.
void wait_for_activity(CURLM* multi, Clock::time_point deadline) {
  // Examples: deadline 2.3 s away and curl asking for 50 ms gives 50; no curl timer (-1) and 10 s
  // left gives 1000; a passed deadline gives a negative wait, clamped to 0. The one-second cap
  // makes run_until recompute a moving deadline at least that often.
  long wait_ms = static_cast<long>(
      std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count());
  long curl_wants = -1;
  curl_multi_timeout(multi, &curl_wants);
  if (curl_wants >= 0) wait_ms = std::min(wait_ms, curl_wants);
  wait_ms = std::clamp(wait_ms, 0L, 1000L);
  curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait_ms), nullptr);
}

// The result of the one transfer that has finished on `multi`.
CURLcode finished_transfer_code(CURLM* multi) {
  // Drains every queued message and keeps the result of the last DONE one; only one easy handle is
  // ever added. With no DONE message the result stays CURLE_OK.
  CURLcode code = CURLE_OK;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg == CURLMSG_DONE) code = msg->data.result;
  }
  return code;
}

// How a transfer run by run_until ended.
struct TransferRun {
  CURLMcode error = CURLM_OK;  // the multi interface's own failure
  bool expired = false;        // the deadline passed first
};

// Runs the transfer on `multi` until it ends, the multi interface fails, or `deadline()`
// has passed. The deadline is asked afresh every round, since it moves with the transfer
// (a new phase, bytes that arrived).
TransferRun run_until(CURLM* multi, const std::function<Clock::time_point()>& deadline) {
  for (;;) {
    int running = 0;
    // perform runs before the deadline is checked, so a transfer that finishes in the same round
    // as its deadline counts as finished, not expired.
    const CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) return {mc, false};
    if (running == 0) return {};
    const Clock::time_point until = deadline();
    if (Clock::now() >= until) return {CURLM_OK, true};
    wait_for_activity(multi, until);
  }
}

}  // namespace

std::string url_for_display(std::string_view url) {
  init_curl_once();
  CurlUrl u;
  if (curl_url_set(u.handle, CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return "<invalid URL>";
  }
  std::string out = u.part(CURLUPART_SCHEME) + "://" + u.part(CURLUPART_HOST);
  const std::string port = u.part(CURLUPART_PORT);
  if (!port.empty()) out += ":" + port;
  out += u.part(CURLUPART_PATH);
  return out;
}

Result<HttpReply> http_post(const HttpPostRequest& request, const HttpOptions& options) {
  init_curl_once();

  // The address is checked here, before anything is sent, so that an unusable one (no
  // scheme, file://, ftp://) fails the same way for every caller.
  CurlUrl url;
  auto scheme = parse_url(url, request.url);
  if (!scheme) return scheme.take_error();
  if (*scheme != "http" && *scheme != "https") {
    return fail(fmt::format("invalid URL: scheme \"{}\" is not http or https", *scheme));
  }
  const std::string shown = url_for_display(request.url);
  const auto send_error = [&](std::string_view detail) {
    return fail(fmt::format("error sending request for url ({}): {}", shown, detail));
  };

  Easy easy;
  if (!easy.handle) return send_error("could not create the HTTP client");
  Transfer t;
  t.easy = easy.handle;
  t.max_body_bytes = options.max_body_bytes;

  if (auto bad = append_headers(easy.headers, request.headers)) {
    return send_error(fmt::format("invalid value for header {}", *bad));
  }
  // No "Expect: 100-continue" round trip.
  easy.headers = curl_slist_append(easy.headers, "Expect:");

  char error_buffer[CURL_ERROR_SIZE] = {0};
  CURL* c = easy.handle;
  curl_easy_setopt(c, CURLOPT_CURLU, url.handle);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // POST replies are never followed to another address; a redirect comes back as the reply itself.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // The connect phase gets the same limit, while the send deadline below also covers it.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // curl does not copy POSTFIELDS, so request.body must stay alive until the transfer ends, as it
  // does within this call.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  // The multi interface lets us run two deadlines: one for sending (until the headers are
  // in) and a fresh one for reading the body, which one total time-out cannot express.
  if (!prepare_transfer(easy, error_buffer, on_header, on_body, &t)) {
    return send_error("could not create the HTTP client");
  }
  const Clock::time_point send_started = Clock::now();
  // Before the head is in, the deadline is send_started + timeout; afterwards read_started +
  // timeout. With 30 s and headers at 20 s, the body must finish by 50 s.
  const TransferRun run = run_until(easy.multi, [&] {
    return (t.headers_done ? t.read_started : send_started) + options.timeout;
  });
  // A multi failure after the head arrived falls through and is reported as a body error with its
  // status kept.
  if (run.error != CURLM_OK && !t.headers_done) return send_error(curl_multi_strerror(run.error));
  const bool timed_out = run.expired;

  // A timed-out transfer has no DONE message to read, so its code stays OK and the detail says it
  // timed out.
  const CURLcode code = timed_out ? CURLE_OK : finished_transfer_code(easy.multi);
  // curl's own error buffer is preferred over the generic text for the code, since the buffer was
  // zeroed and stays empty unless curl wrote to it.
  const std::string detail = timed_out                 ? std::string("operation timed out")
                             : error_buffer[0] != '\0' ? std::string(error_buffer)
                                                       : std::string(curl_easy_strerror(code));

  // Without a final head the failure is a send error; a transfer that ended cleanly without one is
  // still reported.
  if (!t.headers_done) {
    if (timed_out || code != CURLE_OK) return send_error(detail);
    return send_error("the server sent no reply");
  }

  HttpReply reply;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  reply.status = static_cast<int>(status);
  reply.content_type = std::move(t.content_type);
  // too_large is tested first because refusing the chunk also ends the transfer with a write
  // error, whose message would hide the size limit.
  if (t.too_large) {
    reply.body = fail(fmt::format("error reading response body: the body is larger than {}",
                                  size_text(options.max_body_bytes)));
  } else if (timed_out || code != CURLE_OK) {
    reply.body = fail(fmt::format("error reading response body: {}", detail));
  } else {
    reply.body = std::move(t.body);
  }
  // The status and content type are returned even when the body failed; only reply.body carries
  // the error.
  return reply;
}

namespace {

// What the GET callbacks learn while the transfer runs.
struct GetTransfer {
  CURL* easy = nullptr;
  const HttpGetHandlers* handlers = nullptr;
  std::optional<uint64_t> content_length;
  bool head_delivered = false;
  bool location_seen = false;
  // A handler's error that ended the transfer; it is reported instead of curl's write error.
  std::optional<Error> failure;  // a handler's, which ends the transfer
  // Updated by every header or body callback; the stall deadline counts from it.
  Clock::time_point last_bytes;
};

// Digits only, at most 19 of them, so the value cannot overflow 64 bits; an empty text, a sign or
// inner spaces give none. "1024" gives 1024.
std::optional<uint64_t> plain_decimal(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

// Calls on_head at most once per transfer, from the end of the final head, from the first body
// bytes, or at the end of a transfer with an empty body.
Status deliver_head(GetTransfer& t) {
  if (t.head_delivered) return {};
  t.head_delivered = true;
  long code = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
  if (!t.handlers->on_head) return {};
  return t.handlers->on_head(HttpGetHead{static_cast<int>(code), t.content_length});
}

size_t on_get_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<GetTransfer*>(user);
  const size_t len = size * count;
  t->last_bytes = Clock::now();
  const std::string_view line(data, len);
  if (iequals_prefix(line, "HTTP/")) {
    // Each status line starts a new reply, so length and Location from an interim or redirect
    // reply are cleared.
    t->content_length.reset();  // a new response: after a redirect or an interim one
    t->location_seen = false;
  } else if (iequals_prefix(line, "content-length:")) {
    // 15 is the length of "content-length:"; an unparsable value leaves the length unknown.
    t->content_length = plain_decimal(trim_ascii(line.substr(15)));
  } else if (iequals_prefix(line, "location:")) {
    t->location_seen = true;
  } else if (trim_ascii(line).empty()) {
    // The head of the final reply is complete: not an interim one, not a followed redirect.
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    // A 3xx with a Location header is followed by curl, so its head is not the final one; a 304
    // without Location is delivered.
    const bool followed = code >= 300 && code < 400 && t->location_seen;
    if (code >= 200 && !followed) {
      if (Status status = deliver_head(*t); !status) {
        t->failure = status.take_error();
        return 0;
      }
    }
  }
  return len;
}

size_t on_get_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<GetTransfer*>(user);
  const size_t len = size * count;
  t->last_bytes = Clock::now();
  Status status = deliver_head(*t);
  // A failing on_head keeps on_body from being called for this chunk.
  if (status && t->handlers->on_body) status = t->handlers->on_body(std::string_view(data, len));
  if (!status) {
    t->failure = status.take_error();
    return 0;  // aborts the transfer
  }
  return len;
}

}  // namespace

Status http_get(const HttpGetRequest& request, const HttpGetOptions& options,
                const HttpGetHandlers& handlers) {
  init_curl_once();
  CurlUrl url;
  auto scheme = parse_url(url, request.url);
  if (!scheme) return scheme.take_error();
  const std::string shown = url_for_display(request.url);
  if (*scheme != "https") {
    return fail(fmt::format("refused to fetch {}: only https addresses are allowed", shown));
  }
  const auto send_error = [&](std::string_view detail) {
    return fail(fmt::format("error sending request for url ({}): {}", shown, detail));
  };

  Easy easy;
  if (!easy.handle) return send_error("could not create the HTTP client");
  GetTransfer t;
  t.easy = easy.handle;
  t.handlers = &handlers;
  if (auto bad = append_headers(easy.headers, request.headers)) {
    return send_error(fmt::format("invalid value for header {}", *bad));
  }

  char error_buffer[CURL_ERROR_SIZE] = {0};
  CURL* c = easy.handle;
  curl_easy_setopt(c, CURLOPT_CURLU, url.handle);
  // Redirects are limited to https too, so a followed Location cannot leave https.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  if (options.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // The multi interface runs two deadlines: the whole transfer's and the stall limit, which
  // restarts with every byte that arrives.
  if (!prepare_transfer(easy, error_buffer, on_get_header, on_get_body, &t)) {
    return send_error("could not create the HTTP client");
  }
  const Clock::time_point started = Clock::now();
  t.last_bytes = started;
  // The earlier of the stall and total deadlines: with a 10 s stall limit, a 60 s total and bytes
  // last seen at 55 s, the deadline is 60 s.
  const TransferRun run = run_until(easy.multi, [&] {
    const Clock::time_point stalled = t.last_bytes + options.stall_limit;
    return options.timeout ? std::min(stalled, started + *options.timeout) : stalled;
  });
  if (run.error != CURLM_OK) return send_error(curl_multi_strerror(run.error));
  std::optional<std::string> expired;
  if (run.expired) {
    // Tells which of the two deadlines passed, by whether the total one is already over.
    expired = options.timeout && Clock::now() >= started + *options.timeout
                  ? std::string("operation timed out")
                  : fmt::format("no data received for {} ms", options.stall_limit.count());
  }
  // A handler's own error takes precedence over curl's result, which would only be a write error.
  if (t.failure) return *t.failure;

  const CURLcode code = expired ? CURLE_OK : finished_transfer_code(easy.multi);
  if (expired || code != CURLE_OK) {
    const std::string detail = expired                   ? *expired
                               : error_buffer[0] != '\0' ? std::string(error_buffer)
                                                         : std::string(curl_easy_strerror(code));
    // Before the head reached the handler the failure counts as a send error, afterwards as a body
    // error.
    if (!t.head_delivered) return send_error(detail);
    return fail(fmt::format("error reading response body: {}", detail));
  }
  // Delivers the head when the reply had no body bytes to trigger it; otherwise it was already
  // delivered and this returns success.
  return deliver_head(t);
}

std::string http_status_text(int status) {
  if (auto phrase = http_reason_phrase(status)) return fmt::format("{} {}", status, *phrase);
  return std::to_string(status);
}

std::optional<std::string_view> http_reason_phrase(int status) {
  struct Phrase {
    int status;
    std::string_view text;
  };
  // Sorted by status.
  static constexpr Phrase kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  // lower_bound depends on kPhrases staying sorted by status.
  const auto* it = std::lower_bound(std::begin(kPhrases), std::end(kPhrases), status,
                                    [](const Phrase& p, int s) { return p.status < s; });
  if (it == std::end(kPhrases) || it->status != status) return std::nullopt;
  return it->text;
}

std::string http_body_text(std::string_view body, std::string_view content_type) {
  std::string charset;
  // Scans each ';'-separated parameter for charset=: "text/html; Charset=\"ISO-8859-1\"" yields
  // iso-8859-1, unquoted and lowered.
  for (size_t pos = 0; (pos = content_type.find(';', pos)) != std::string_view::npos;) {
    std::string_view param = trim_ascii(content_type.substr(pos + 1));
    pos += 1;
    if (!iequals_prefix(param, "charset=")) continue;
    param = param.substr(8);
    if (const size_t end = param.find(';'); end != std::string_view::npos) {
      param = param.substr(0, end);
    }
    param = trim_ascii(param);
    if (param.size() >= 2 && param.front() == '"' && param.back() == '"') {
      param = param.substr(1, param.size() - 2);
    }
    charset.assign(param);
    std::transform(charset.begin(), charset.end(), charset.begin(), ascii_lower);
    break;
  }
  // Without a charset, or with UTF-8, the bytes go straight to lossy_utf8.
  if (charset.empty() || charset == "utf-8" || charset == "utf8") return lossy_utf8(body);

  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return lossy_utf8(body);  // unknown: read as UTF-8
  std::string out;
  char buffer[4096];
  // iconv takes a non-const pointer but only reads the input.
  char* in = const_cast<char*>(body.data());
  size_t in_left = body.size();
  while (in_left > 0) {
    char* o = buffer;
    size_t o_left = sizeof buffer;
    const size_t rc = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buffer, static_cast<size_t>(o - buffer));
    if (rc == static_cast<size_t>(-1)) {
      // E2BIG only means the 4096-byte buffer filled; its output is already appended, so the loop
      // converts on.
      if (errno == E2BIG) continue;
      // An undecodable or truncated sequence: one replacement, then go on after its byte.
      out += "\xEF\xBF\xBD";
      ++in;
      --in_left;
      // Resets iconv's shift state so the bad sequence does not affect what follows.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace pindor::platform
