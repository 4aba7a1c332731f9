/*
 * Streams one archive into memory under the 256 MiB cap and the transport's download limit. It
 * reports Started once the head is accepted, Progress for each received piece, and Finished only
 * after the whole transfer succeeded.
 */
#include "update/update_download.h"

#include <fmt/format.h>

namespace pindor::update {
namespace {

OrderedJson event(std::string_view name, std::optional<OrderedJson> data = std::nullopt) {
  OrderedJson e = OrderedJson::object();
  e["event"] = name;
  if (data) e["data"] = std::move(*data);
  return e;
}

}  // namespace

Result<std::string> download_update(const std::string& url, const RequestOptions& request,
                                    const TransportSettings& transport,
                                    const DownloadEvents& on_event) {
  platform::HttpGetRequest get{url, request.headers};
  get.headers.push_back({"Accept", "application/octet-stream"});
  std::string bytes;
  const Error too_large{"The update archive is larger than 256 MiB."};
  platform::HttpGetHandlers handlers;
  handlers.on_head = [&](const platform::HttpGetHead& head) -> Status {
    if (head.status < 200 || head.status > 299) {
      return fail(fmt::format("Download request failed with status: {}",
                              platform::http_status_text(head.status)));
    }
    // An announced length over the cap fails before any byte is read; an absent length is reported
    // as null and checked piece by piece below.
    if (head.content_length && *head.content_length > kMaxArchiveBytes) return too_large;
    OrderedJson data = OrderedJson::object();
    data["contentLength"] =
        head.content_length ? OrderedJson(*head.content_length) : OrderedJson(nullptr);
    on_event(event("Started", std::move(data)));
    return {};
  };
  handlers.on_body = [&](std::string_view piece) -> Status {
    // Checked before appending, so the buffer never holds more than the cap.
    if (bytes.size() + piece.size() > kMaxArchiveBytes) return too_large;
    bytes.append(piece);
    OrderedJson data = OrderedJson::object();
    data["chunkLength"] = piece.size();
    on_event(event("Progress", std::move(data)));
    return {};
  };
  // The caller's time-out applies only when it is shorter than the download limit, which by
  // default is 256 MiB at 128 KiB per second, 2048 seconds.
  if (auto status = platform::http_get(
          get, get_options(request, transport, transport.download_limit), handlers);
      !status) {
    return status.take_error();
  }
  on_event(event("Finished"));
  return bytes;
}

}  // namespace pindor::update
