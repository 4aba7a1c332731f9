// Unpacking an update archive (gzip-compressed tar) into a staging folder, refusing anything
// that could reach outside it or plant a privileged file.
//
// Every name is checked as it is read: valid UTF-8 (as are link targets; names are read as
// UTF-8 whatever the caller's locale), relative, no ".." component, all under one top folder
// (which is dropped: its contents land in the staging folder; the top entry itself must be a
// folder), no path made before (by an earlier entry or as its parent folder) except a folder
// named again, and nothing below an entry that is not a folder. Only folders, regular files,
// hard links to earlier regular files and relative symbolic links are accepted; after
// unpacking, every link is followed through the staged tree and must stay inside it. The
// files' declared sizes may add up to `max_unpacked_bytes`. Modes are masked to 0755 (no setuid,
// setgid, sticky, group or other write) and owners are never restored. The first refused entry
// fails the whole unpack; the caller removes the staging folder.
//
// Thread safety: safe from any thread (one archive per call).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace pindor::update {

// What an update may unpack to at most.
inline constexpr uint64_t kMaxUnpackedBytes = uint64_t{1} << 30;

// `staging` must be an existing, empty folder. Never throws.
Status unpack_update_archive(std::string_view archive, const std::filesystem::path& staging,
                             uint64_t max_unpacked_bytes = kMaxUnpackedBytes);

}  // namespace pindor::update
