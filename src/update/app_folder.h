// The application folder: the self-contained tree an installation of Pindor lives in, laid
// out by `cmake --install` and by every update archive:
//
//   {folder}/bin/pindor                      the executable
//   {folder}/libexec/pindor-update-helper    installs with administrator rights
//   {folder}/.pindor-app                     marker; its one line is the folder's version
//   {folder}/bin/pindor-window.so            the window side, in builds that make it a module
//
// Only such a folder is ever replaced by an update, never a build tree or a system prefix.
//
// Thread safety: stateless; safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "update/semantic_version.h"

namespace pindor::update {

inline constexpr const char* kAppMarker = ".pindor-app";
inline constexpr const char* kExecutablePath = "bin/pindor";
inline constexpr const char* kHelperPath = "libexec/pindor-update-helper";

// What an application folder holds beside the executable: the marker, the helper and, in
// builds with a window module, that module.
const std::vector<std::string>& app_folder_files();

// Whether `folder` holds an executable regular bin/pindor and every one of app_folder_files()
// as a regular file, links not followed.
bool holds_app_files(const std::filesystem::path& folder);
// The same for the open folder `folder` (a path descriptor will do).
bool holds_app_files_at(int folder);

// The canonical folder whose bin/pindor is `executable` and that holds the application
// folder's files; else "Failed to determine updater package extract path.".
Result<std::filesystem::path> app_folder_of(const std::filesystem::path& executable);

// The version the marker of the open folder `folder` (a path descriptor will do) records;
// `shown` is its path, for the message.
Result<SemanticVersion> installed_version_at(int folder, const std::filesystem::path& shown);

// The marker's contents for `version`.
std::string marker_text(const SemanticVersion& version);

}  // namespace pindor::update
