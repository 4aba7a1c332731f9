// Where Pindor keeps its data on this machine. Both the windowed mode and the MCP mode find
// the database through these functions, so they always share one index.
#pragma once

#include <filesystem>
#include <optional>

namespace pindor::platform {

inline constexpr const char* kBundleIdentifier = "com.moravent.pindor";

// Folders in the data folder: the stash that receives stashed files, and the window's website
// data and cache.
inline constexpr const char* kStashFolderName = "Pindor Stash";
inline constexpr const char* kWebDataFolderName = "web-data";
inline constexpr const char* kWebCacheFolderName = "web-cache";

// HOME when it is set and not empty, else the home folder of the account's password entry;
// none when neither gives one.
std::optional<std::filesystem::path> home_folder();

// The folder that holds per-user application data: $XDG_DATA_HOME when it is an absolute
// path, else ~/.local/share. None when there is no home folder.
std::optional<std::filesystem::path> user_data_folder();

// user_data_folder() / "com.moravent.pindor", with the links of the part that exists resolved
// (a home folder reached through a link, say): what Pindor changes below it is reached without
// following links, from this path.
std::optional<std::filesystem::path> app_data_folder();

}  // namespace pindor::platform
