#include "organize/journaled_move.h"

#include <cerrno>
#include <utility>

namespace pindor {
namespace {

namespace fs = std::filesystem;

bool is_gone(const fs::path& path, platform::FileOperations& ops) {
  int err = 0;
  return !ops.metadata(path, platform::FollowLinks::kNo, &err) && err == ENOENT;
}

}  // namespace

Result<fs::path> move_for_journal(SharedDatabase& shared, const fs::path& from, fs::path to,
                                  int64_t file_id, MoveDirection direction,
                                  const NextDestination& next_destination,
                                  platform::FileOperations& ops, JournaledMoveFailure* failure,
                                  const MoveFolders* folders) {
  if (failure) *failure = JournaledMoveFailure::kNone;
  auto failed = [failure](JournaledMoveFailure kind, const Status& status) {
    if (failure) *failure = kind;
    return status.take_error();
  };
  // Under the lock, `to` being taken: true with `to` the next destination to try; false when
  // the move is to stop with `error`.
  auto next_after_taken = [&](Database& db, const Status& taken, Error* error) {
    if (next_destination) {
      auto next = next_destination(db);
      if (!next) {
        *error = failed(JournaledMoveFailure::kOther, Status(next.take_error()));
        return false;
      }
      if (*next) {
        to = std::move(**next);
        return true;
      }
    }
    *error = failed(JournaledMoveFailure::kDestinationExists, taken);
    return false;
  };

  // Whether the folders of the move are still the ones looked at when its turn began.
  auto folders_hold = [&]() -> Status { return folders ? folders->check(ops) : Status(); };

  {
    auto db = shared.lock();
    for (;;) {
      if (auto held = folders_hold(); !held) return failed(JournaledMoveFailure::kRefused, held);
      int err = 0;
      auto renamed = rename_keeping_times(from, to, ops, &err);
      if (renamed) return to;
      Error error;
      if (err == EEXIST) {
        if (next_after_taken(*db, renamed, &error)) continue;
        return error;
      }
      if (err == ELOOP) {
        // A folder on the way became a link between the check and the rename.
        if (auto held = folders_hold(); !held) return failed(JournaledMoveFailure::kRefused, held);
      }
      if (err == ENOENT && is_gone(from, ops)) {
        return failed(JournaledMoveFailure::kSourceGone, renamed);
      }
      // Only another volume calls for a copy; any other refusal (permission, say) would make
      // the copy fail or, worse, succeed where the move should not.
      if (err != EXDEV) return failed(JournaledMoveFailure::kOther, renamed);
      break;
    }
  }

  // The record of an undo holds the hash of what it copies back, by which the copy is known for
  // the file it brought back (a copy has an inode of its own); so does an execution's where the
  // source's node number may not outlast a remount. Elsewhere the source's identity tells.
  const bool hashed = direction == MoveDirection::kUndo || !ops.inode_numbers_last(from);
  for (int attempt = 1;; ++attempt) {
    auto staged = stage_copy(from, to, ops, hashed);
    if (!staged) {
      return failed(
          is_gone(from, ops) ? JournaledMoveFailure::kSourceGone : JournaledMoveFailure::kOther,
          Status(staged.take_error()));
    }
    auto db = shared.lock();
    // Gives up on the staged copy: removing it, which for a large file takes a while, waits
    // until the lock is given back.
    auto give_up = [&](JournaledMoveFailure kind, const Status& status) {
      db.unlock();
      discard_staged_copy(*staged, ops);
      return failed(kind, status);
    };
    if (!unchanged_since(*staged, from, ops)) {
      const bool gone = is_gone(from, ops);
      auto now = ops.metadata(from, platform::FollowLinks::kNo);
      // The record follows the source as it is now, so that a run killed during the next copy
      // is still told from a move that happened.
      if (now) {
        if (auto recorded = write_move_record(*db, file_id, direction, *now); !recorded) {
          return give_up(JournaledMoveFailure::kOther, recorded);
        }
      }
      if (gone) return give_up(JournaledMoveFailure::kSourceGone, fail(changed_message(from)));
      if (attempt == kCopyAttempts || !now) {
        return give_up(JournaledMoveFailure::kOther, fail(changed_message(from)));
      }
      db.unlock();
      discard_staged_copy(*staged, ops);
      continue;
    }
    // The copy's bytes go into the record before it is placed: a run killed after placing it
    // leaves a copy that is told by them, whatever node number or time its volume gives it.
    if (auto recorded =
            write_move_record(*db, file_id, direction, staged->source, staged->content_hash);
        !recorded) {
      return give_up(JournaledMoveFailure::kOther, recorded);
    }
    for (;;) {
      if (auto held = folders_hold(); !held) return give_up(JournaledMoveFailure::kRefused, held);
      MoveFailure placing = MoveFailure::kNone;
      auto placed = place_staged_copy(*staged, from, to, ops, &placing);
      if (placed) break;
      if (placing != MoveFailure::kDestinationExists) {
        return give_up(JournaledMoveFailure::kOther, placed);
      }
      Error error;
      if (!next_after_taken(*db, placed, &error)) {
        db.unlock();
        discard_staged_copy(*staged, ops);
        return error;
      }
    }
    // Freeing the source's blocks takes a while for a large file: it is done without the lock.
    db.unlock();
    if (auto removed = remove_moved_source(*staged, from, to, ops); !removed) {
      return failed(JournaledMoveFailure::kOther, removed);
    }
    return to;
  }
}

}  // namespace pindor
