// The standard user folders proposed on first run: Documents, Desktop, Downloads and Pictures,
// as the desktop's user-dirs file names them.
//
// On Linux the folders come from $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs);
// an entry that is missing or that names the home folder itself (how that file marks a
// folder the user does not have) means no such folder. Only when the file does not exist
// are the plain ~/Documents, ~/Desktop, ~/Downloads and ~/Pictures taken.
//
// Never fails; reads only the disk. Safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.h"

namespace pindor {

struct SuggestedFolder {
  std::string path;
  std::string name;

  bool operator==(const SuggestedFolder&) const = default;
};

OrderedJson to_json(const SuggestedFolder& folder);

// Serving function of "suggested_folders": the existing folders, in the order Documents,
// Desktop, Downloads, Pictures.
std::vector<SuggestedFolder> suggested_folders();

// The same for a given home folder and user-dirs file (which may not exist).
std::vector<SuggestedFolder> suggested_folders_for(const std::filesystem::path& home,
                                                   const std::filesystem::path& user_dirs_file);

}  // namespace pindor
