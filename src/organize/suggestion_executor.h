// Carrying out an accepted clean-up suggestion: each listed file that still exists is moved
// into a folder, renamed in place, or moved into the stash folder "Pindor Stash" inside the
// application data folder, and the whole run becomes one journal entry that can be undone.
// Nothing is ever deleted or replaced.
//
// Thread safety: settles what killed runs left first (waiting for a settling in progress, so it
// belongs off the main thread), then locks the shared connection for each statement and for
// placing each file, never while it hashes or copies one (see move_for_journal): the window's
// other commands are answered while a large file is copied onto another volume. Runs of it are
// meant to come one at a time, as the window's journal worker sends them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "core/shared_database.h"
#include "organize/cleanup_suggestion.h"
#include "organize/organization_action.h"
#include "platform/app_paths.h"
#include "platform/file_operations.h"

namespace pindor {

inline constexpr const char* kStashFolderName = platform::kStashFolderName;

// `data_folder` is the application data folder (platform::app_data_folder()); none gives
// "Could not resolve Pindor data folder: ..." when a stash needs it.
Result<OrganizationAction> execute_cleanup_suggestion(
    const CleanupSuggestion& suggestion, const std::optional<std::string>& remark,
    const std::optional<std::filesystem::path>& data_folder, SharedDatabase& shared,
    platform::FileOperations& ops = platform::system_file_operations());

}  // namespace pindor
