// Unpacking an update archive (gzip-compressed tar) into a staging folder, refusing anything
// that could reach outside it or plant a privileged file.
//
// Every name is checked as it is read: valid UTF-8 (as are link targets; names are read as
// UTF-8 whatever the caller's locale), relative, no ".." component, all under one top folder
// (which is dropped: its contents land in the staging folder; the top entry itself must be a
// folder), no path made before (by an earlier entry or as its parent folder) except a folder
// named again, and nothing below an entry that is not a folder. Only folders, regular files,
// hard links to earlier regular files and relative symbolic links are accepted; once all are
// made, every link is followed through the staged tree and must stay inside it. The files'
// declared sizes may add up to `max_unpacked_bytes`. Modes are masked to 0755 (no setuid,
// setgid, sticky, group or other write) and owners are never restored. The first refused entry
// fails the whole unpack; the caller removes the staging folder.
//
// Everything is made relative to the staging folder's descriptor, one name at a time and never
// through a link, by this code rather than by libarchive's writer: the staging folder lies in a
// folder whose entries others may be able to rename, and a path looked up again later (as
// libarchive does when it gives the folders their modes and times at the end) could by then
// lead anywhere. Folders are made 0700 and given their own modes and times last, deepest first.
//
// Thread safety: safe from any thread (one archive per call).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/result.h"

namespace pindor::update {

// What an update may unpack to at most.
inline constexpr uint64_t kMaxUnpackedBytes = uint64_t{1} << 30;

// The points of an unpack where tests change what others could: after each entry is made,
// and once all are made and checked, before the folders get their modes and times.
enum class UnpackStep { entry_made, entries_written };

// `staging` is an open, empty folder of this process's user, which no one else may write;
// `shown` is its path, for messages. `between`, when given, runs at each UnpackStep. Never
// throws.
Status unpack_update_archive(std::string_view archive, int staging,
                             const std::filesystem::path& shown,
                             uint64_t max_unpacked_bytes = kMaxUnpackedBytes,
                             const std::function<void(UnpackStep)>& between = {});

}  // namespace pindor::update
