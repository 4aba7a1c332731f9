// What every transfer of the update channel is made with: the caller's extra headers and
// time-out, and the channel's own transport settings.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_client.h"

namespace pindor::update {

// Per call, from the interface's arguments.
struct RequestOptions {
  std::vector<platform::HttpHeader> headers;
  std::optional<std::chrono::milliseconds> timeout;
};

// Per channel, fixed at start-up.
struct TransportSettings {
  std::optional<std::string> ca_file;  // tests only
  std::chrono::milliseconds stall_limit = std::chrono::seconds(30);
};

inline platform::HttpGetOptions get_options(const RequestOptions& request,
                                            const TransportSettings& transport) {
  platform::HttpGetOptions o;
  o.timeout = request.timeout;
  o.stall_limit = transport.stall_limit;
  o.ca_file = transport.ca_file;
  return o;
}

}  // namespace pindor::update
