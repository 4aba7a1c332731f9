// The desktop's user-dirs file (~/.config/user-dirs.dirs): where the user's Documents,
// Desktop, Downloads and Pictures folders are.
//
// Pure file reading; safe from any thread.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace pindor::platform {

// Variable ("XDG_DOCUMENTS_DIR") → folder for every entry of `file` that names one, read the
// way the desktop reads it ("$HOME/Folder" or an absolute path, a backslash taking the next
// character literally); none when the file cannot be read.
std::optional<std::map<std::string, std::filesystem::path>> read_user_dirs(
    const std::filesystem::path& file, const std::filesystem::path& home);

}  // namespace pindor::platform
