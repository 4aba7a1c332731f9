// Which folders the indexer enters and which files it records. Shared by index passes, the
// folder watcher and folder browsing, so all three agree on what belongs in the index.
//
// Pure functions; safe from any thread.
#pragma once

#include <filesystem>
#include <string_view>

namespace pindor {

// May a folder of this name be entered (and, in a pass, an entry of this name be kept)?
// False for ".git", "node_modules", "library" and the other tool and system folders, for
// names beginning with "." and for bundle-like names (".app", ".photoslibrary", ...),
// compared after the Unicode lower-case mapping (invalid UTF-8 replaced by U+FFFD first).
// The empty name may be entered.
bool should_enter_name(std::string_view name);

// should_enter_name of a walk entry's final component (invalid UTF-8 replaced by U+FFFD).
bool should_enter(const std::filesystem::path& entry);

// Is this file a temporary file, an office lock file or a partial download ("~$x",
// "*.tmp", "*.temp", "*.crdownload", "*.part", "*.download", any case)? A final component
// that is missing or not valid UTF-8 counts as "".
bool should_skip_file_path(const std::filesystem::path& path);
// The same test on a final component given as raw bytes.
bool should_skip_file_name(std::string_view name);

}  // namespace pindor
