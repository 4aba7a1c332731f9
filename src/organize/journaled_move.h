// Moving one file of the organization journal while holding the shared connection's lock only
// to write the journal and to place the file: a copy onto another volume, seconds for a large
// file and minutes onto a slow stick, is made without it, so that the window's other commands
// are answered meanwhile.
//
// The caller writes the file's journal row and the record of its move (move_record.h) before,
// and holds a JournalRun for its whole run, so that a settling of this process leaves the
// record alone while the lock is given back.
//
// Thread safety: takes the lock of `shared` itself, for statements and renames only; the
// callbacks run under it. One move per caller thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/result.h"
#include "core/database.h"
#include "core/shared_database.h"
#include "organize/file_mover.h"
#include "organize/move_folders.h"
#include "organize/move_record.h"
#include "platform/file_operations.h"

namespace pindor {

// How a copy is tried when its source changes while it is being made: once, then again at most
// twice.
inline constexpr int kCopyAttempts = 3;

enum class JournaledMoveFailure {
  kNone,
  kDestinationExists,  // the destination was taken and no other was given; nothing moved
  kSourceGone,         // the source went meanwhile (moved or removed by someone else)
  kRefused,  // a folder of the move became a link or was replaced (MoveFolders); nothing moved
  kOther,
};

// Under the lock, when the destination was taken meanwhile: the next one to try, with the
// journal row corrected to it; none to stop with kDestinationExists.
using NextDestination = std::function<Result<std::optional<std::filesystem::path>>(Database&)>;

// Moves `from` to `to` (whose folder exists) for the journal row `file_id`, whose record of the
// move in `direction` is written. Under the lock, a rename is tried first (the file's times
// kept, see rename_keeping_times). Where it fails because `to` lies on another volume, the file
// is copied beside `to` without the lock (stage_copy); under the lock again the source is checked
// unchanged since the copy began (its record then gains the hash of the bytes copied, for an
// undo or a source on a volume whose node numbers do not last) and the copy is placed. A source
// that changed is recorded anew and copied again, kCopyAttempts copies in all, then the move fails
// with "{from} changed while it was being moved; it was left in place". The source is removed after
// the lock is given back (remove_moved_source). The file's new path is returned; a failure leaves
// it at exactly one of the two places, nothing of the move's own elsewhere, and says what went
// wrong through `failure`. `folders` (when given) are checked just before the rename and before
// the copy is placed: a folder that became a link or was replaced stops the move (kRefused).
Result<std::filesystem::path> move_for_journal(
    SharedDatabase& shared, const std::filesystem::path& from, std::filesystem::path to,
    int64_t file_id, MoveDirection direction, const NextDestination& next_destination,
    platform::FileOperations& ops, JournaledMoveFailure* failure,
    const MoveFolders* folders = nullptr);

}  // namespace pindor
