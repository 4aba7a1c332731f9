// The application folder: the self-contained tree an installation of Pindor lives in, laid
// out by `cmake --install` and by every update archive:
//
//   {folder}/bin/pindor                      the executable
//   {folder}/libexec/pindor-update-helper    installs with administrator rights
//   {folder}/.pindor-app                     marker; its one line is the folder's version
//
// Only such a folder is ever replaced by an update, never a build tree or a system prefix.
//
// Thread safety: stateless; safe from any thread.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"
#include "update/semantic_version.h"

namespace pindor::update {

inline constexpr const char* kAppMarker = ".pindor-app";
inline constexpr const char* kExecutablePath = "bin/pindor";
inline constexpr const char* kHelperPath = "libexec/pindor-update-helper";

// The canonical folder whose bin/pindor is `executable` and that holds the marker and the
// helper; else "Failed to determine updater package extract path.".
Result<std::filesystem::path> app_folder_of(const std::filesystem::path& executable);

// The version the folder's marker records.
Result<SemanticVersion> installed_version(const std::filesystem::path& folder);

// The marker's contents for `version`.
std::string marker_text(const SemanticVersion& version);

}  // namespace pindor::update
