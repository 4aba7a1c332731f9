// What every transfer of the update channel is made with: the caller's extra headers and
// time-out, and the channel's own transport settings.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_client.h"

namespace pindor::update {

// Archives above this size are refused: by their announced length at once, else as they grow.
inline constexpr size_t kMaxArchiveBytes = size_t{256} << 20;
// The slowest download the channel waits for: the archive cap in about 34 minutes.
inline constexpr size_t kMinDownloadBytesPerSecond = size_t{128} << 10;

// Per call, from the interface's arguments.
struct RequestOptions {
  std::vector<platform::HttpHeader> headers;
  std::optional<std::chrono::milliseconds> timeout;
};

// Per channel, fixed at start-up.
struct TransportSettings {
  std::optional<std::string> ca_file;  // tests only
  std::chrono::milliseconds stall_limit = std::chrono::seconds(30);
  // Limits on a whole check and a whole download, whatever the caller's `timeout` (which
  // still applies when shorter): a server that sends a byte now and then never lets the
  // stall limit fire.
  std::chrono::milliseconds check_limit = std::chrono::seconds(60);
  std::chrono::milliseconds download_limit =
      std::chrono::seconds(kMaxArchiveBytes / kMinDownloadBytesPerSecond);
};

// The options of one transfer that may take at most `limit`.
inline platform::HttpGetOptions get_options(const RequestOptions& request,
                                            const TransportSettings& transport,
                                            std::chrono::milliseconds limit) {
  platform::HttpGetOptions o;
  o.timeout = request.timeout ? std::min(*request.timeout, limit) : limit;
  o.stall_limit = transport.stall_limit;
  o.ca_file = transport.ca_file;
  return o;
}

}  // namespace pindor::update
