// Downloading an update archive into memory, with the events the interface shows progress by.
// Nothing is written to disk here: the bytes are verified before anything is installed.
//
// Thread safety: blocking; `on_event` runs on the calling thread.
#pragma once

#include <functional>
#include <string>

#include "base/result.h"
#include "core/json_record.h"
#include "update/transfer_options.h"

namespace pindor::update {

// {"event": "Started", "data": {"contentLength": n|null}}, {"event": "Progress", "data":
// {"chunkLength": n}}, {"event": "Finished"}.
using DownloadEvents = std::function<void(const OrderedJson& event)>;

Result<std::string> download_update(const std::string& url, const RequestOptions& request,
                                    const TransportSettings& transport,
                                    const DownloadEvents& on_event);

}  // namespace pindor::update
