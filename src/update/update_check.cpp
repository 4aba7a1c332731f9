/*
 * Fetches the update manifest from each endpoint in turn until one yields a parsed manifest. It
 * then compares that manifest's version with the running one and picks the archive for this
 * computer's target keys. All endpoints share one deadline taken from the transport's check limit,
 * and each response body is held in memory only up to the manifest size cap. A 204 answer, or a
 * version not above the running one, means no update.
 */
#include "update/update_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "core/json_text.h"

namespace pindor::update {

Result<std::optional<FoundUpdate>> check_for_update(const std::vector<std::string>& endpoints,
                                                    const SemanticVersion& running,
                                                    const RequestOptions& request,
                                                    const TransportSettings& transport) {
  if (endpoints.empty()) return fail("Updater does not have any endpoints set.");
  std::optional<Error> last_error;
  std::optional<UpdateManifest> manifest;
  // One limit for the whole check, over every endpoint it asks.
  const auto deadline = std::chrono::steady_clock::now() + transport.check_limit;
  for (const std::string& endpoint : endpoints) {
    platform::HttpGetRequest get{endpoint, request.headers};
    get.headers.push_back({"Accept", "application/json"});
    int status = 0;
    std::string body;
    platform::HttpGetHandlers handlers;
    handlers.on_head = [&](const platform::HttpGetHead& head) -> Status {
      status = head.status;
      // Its empty message is never shown: the check after the transfer skips such an endpoint
      // without keeping an error, so if every endpoint answers outside 2xx the generic message at
      // the end is returned.
      if (status < 200 || status > 299) return fail("");  // not read; the next endpoint
      if (head.content_length && *head.content_length > kMaxManifestBytes) {
        return fail("the updater response is larger than 1 MiB");
      }
      return {};
    };
    handlers.on_body = [&](std::string_view piece) -> Status {
      if (body.size() + piece.size() > kMaxManifestBytes) {
        return fail("the updater response is larger than 1 MiB");
      }
      body.append(piece);
      return {};
    };
    // Time left before the shared deadline, rounded up and never negative: with 14.3 ms left the
    // transfer gets 15 ms, and past the deadline it gets 0.
    const auto left = std::max(
        std::chrono::milliseconds(0),
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    const Status fetched = platform::http_get(get, get_options(request, transport, left), handlers);
    if (status != 0 && (status < 200 || status > 299)) continue;
    if (!fetched) {
      last_error = fetched.take_error();
      continue;
    }
    if (status == 204) return std::optional<FoundUpdate>();
    // Nested deeper than the shared reader's limit counts as no JSON.
    auto json = parse_json_text<OrderedJson>(body);
    // Unlike a refused manifest, text that is not JSON ends the whole check at once, without
    // asking the remaining endpoints.
    if (!json) return fail("the updater response is not valid JSON");
    auto parsed = parse_update_manifest(std::move(*json));
    if (!parsed) {
      last_error = parsed.take_error();
      continue;
    }
    manifest = std::move(*parsed);
    break;
  }
  if (!manifest) {
    if (last_error) return *last_error;
    return fail("Could not fetch a valid release JSON from the remote");
  }
  // An equal version also counts as nothing newer.
  if (compare_precedence(manifest->version, running) <= 0) return std::optional<FoundUpdate>();
  auto archive = select_platform(*manifest, target_keys());
  if (!archive) return archive.take_error();
  return std::optional<FoundUpdate>(FoundUpdate{std::move(*manifest), std::move(*archive)});
}

}  // namespace pindor::update
