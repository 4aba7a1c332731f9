// The channel through which the indexer tells the interface about its work: "index-status"
// (payload: the status as a JSON object with sorted keys) and "index-updated" (payload null).
//
// Thread safety: an emitter must be callable from any thread, several at once; the window
// shell hops to its main loop itself. It must not wait for the main thread (the indexer may
// call it while the main thread waits for a finishing pass). Failures are the emitter's own
// business: nothing is reported back.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace pindor {

using EventEmitter = std::function<void(const std::string& event, const nlohmann::json& payload)>;

inline constexpr const char* kIndexStatusEvent = "index-status";
inline constexpr const char* kIndexUpdatedEvent = "index-updated";

}  // namespace pindor
