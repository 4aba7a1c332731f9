// Where Pindor keeps its data on this machine. Both the windowed mode and the MCP mode find
// the database through these functions, so they always share one index.
#pragma once

#include <filesystem>
#include <optional>

namespace pindor::platform {

inline constexpr const char* kBundleIdentifier = "com.moravent.pindor";

// HOME when it is set and not empty, else the home folder of the account's password entry;
// none when neither gives one.
std::optional<std::filesystem::path> home_folder();

// The folder that holds per-user application data: $XDG_DATA_HOME when it is an absolute
// path, else ~/.local/share. None when there is no home folder.
std::optional<std::filesystem::path> user_data_folder();

// user_data_folder() / "com.moravent.pindor".
std::optional<std::filesystem::path> app_data_folder();

}  // namespace pindor::platform
