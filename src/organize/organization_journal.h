// Listing the organization journal and undoing one entry: every file of the entry is moved
// back where it was, the index follows, and the entry is marked reverted (once; no redo).
//
// Thread safety: the commands settle first (waiting for a settling in progress, so they belong
// off the main thread). The list then locks the shared connection to read; the undo locks it
// for each statement and for placing each file, never while it reads, copies or removes whole
// files (see move_for_journal). The load functions use the connection they are given from the
// caller's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "core/database.h"
#include "core/shared_database.h"
#include "organize/organization_action.h"
#include "platform/file_operations.h"

namespace pindor {

// The command "list_organization_actions": the 30 newest entries with their files, after the
// moves that killed runs left are settled (settle_interrupted_moves on the shared connection,
// which waits for a settling already running).
Result<std::vector<OrganizationAction>> list_organization_actions(
    SharedDatabase& shared, platform::FileOperations& ops = platform::system_file_operations());

// The command "revert_organization_action": moves the entry's files back, last moved first,
// each checked just before its own move, marks the entry reverted and returns the refreshed
// list. An unknown id changes nothing. A file that cannot go back stops the undo there; the
// files handled before it stay back. A file gone from its new place does not stop it: the
// other files go back, and the undo then fails with "Cannot revert because this file is
// missing: {}" naming the first such file, leaving the entry open. A file that an earlier,
// stopped undo recorded bringing back is re-indexed, and a second copy of it still at the new
// place (a copy across volumes killed before removing its source) is removed; so a stopped
// undo can be finished. Nothing is ever moved onto an existing file. What killed runs left is
// settled first (settle_interrupted_moves).
Result<std::vector<OrganizationAction>> revert_organization_action(
    int64_t id, SharedDatabase& shared,
    platform::FileOperations& ops = platform::system_file_operations());

Result<std::vector<OrganizationAction>> load_organization_actions(Database& db);
Result<std::vector<OrganizationActionFile>> load_action_files(Database& db, int64_t action_id);

}  // namespace pindor
