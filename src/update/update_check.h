// The update check: asks each endpoint in turn for the manifest and decides whether it offers
// a release above the running version, with an archive for this computer.
//
// Thread safety: blocking; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "update/semantic_version.h"
#include "update/transfer_options.h"
#include "update/update_manifest.h"

namespace pindor::update {

// Manifests above this size are refused rather than held in memory.
inline constexpr size_t kMaxManifestBytes = size_t{1} << 20;

struct FoundUpdate {
  UpdateManifest manifest;
  PlatformEntry archive;
};

// None when nothing newer is offered.
Result<std::optional<FoundUpdate>> check_for_update(const std::vector<std::string>& endpoints,
                                                    const SemanticVersion& running,
                                                    const RequestOptions& request,
                                                    const TransportSettings& transport);

}  // namespace pindor::update
