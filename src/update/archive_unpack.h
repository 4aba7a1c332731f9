// Unpacking an update archive (gzip-compressed tar) into a staging folder, refusing anything
// that could reach outside it or plant a privileged file.
//
// Every name is checked as it is read: relative, no ".." component, all under one top folder
// (which is dropped: its contents land in the staging folder). Only folders, regular files,
// hard links to earlier regular files and relative symbolic links that resolve inside the
// top folder are accepted. Modes are masked to 0755 (no setuid, setgid, sticky, group or
// other write) and owners are never restored. The first refused entry fails the whole
// unpack; the caller removes the staging folder.
//
// Thread safety: safe from any thread (one archive per call).
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace pindor::update {

// `staging` must be an existing, empty folder.
Status unpack_update_archive(std::string_view archive, const std::filesystem::path& staging);

}  // namespace pindor::update
