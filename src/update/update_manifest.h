// UpdateManifest: the JSON object the update server publishes for the latest release, read
// strictly enough that a manifest the channel cannot use is refused whole, and the choice of
// the archive meant for this computer.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/json_record.h"
#include "update/semantic_version.h"

namespace pindor::update {

struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct UpdateManifest {
  SemanticVersion version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // rewritten in RFC 3339 form
  // The archive per target key, or one archive for every target.
  std::optional<std::vector<std::pair<std::string, PlatformEntry>>> platforms;
  std::optional<PlatformEntry> everywhere;
  // The manifest as received, keys in their order; shared, since nlohmann copies a document
  // recursively and every pending update holds its manifest.
  std::shared_ptr<const OrderedJson> raw;
};

// The keys under which a manifest lists this build's archive, tried in order:
// "linux-{arch}-app", then "linux-{arch}".
std::vector<std::string> target_keys();

// `json` as read by the shared depth-limited reader (core/json_text.h).
Result<UpdateManifest> parse_update_manifest(OrderedJson json);

// The archive for the first of `keys` the manifest lists.
Result<PlatformEntry> select_platform(const UpdateManifest& manifest,
                                      const std::vector<std::string>& keys);

// An RFC 3339 time ("2024-05-01T10:00:00+02:00", 't', 'z' and fractions allowed) in the
// canonical form with upper-case 'T' and 'Z'; none when it is no valid time.
std::optional<std::string> rewrite_rfc3339(std::string_view text);

}  // namespace pindor::update
