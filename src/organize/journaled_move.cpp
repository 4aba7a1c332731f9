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

struct Outcome {
  JournaledMoveFailure* failure;
  Status failed(JournaledMoveFailure kind, Status status) const {
    if (failure) *failure = kind;
    return status;
  }
};

// Under the lock: the next destination after `to` was found taken, or the failure to return.
Result<fs::path> next_after_taken(Database& db, const NextDestination& next_destination,
                                  Status taken, const Outcome& outcome) {
  if (!next_destination) {
    return outcome.failed(JournaledMoveFailure::kDestinationExists, std::move(taken)).take_error();
  }
  auto next = next_destination(db);
  if (!next)
    return outcome.failed(JournaledMoveFailure::kOther, Status(next.take_error())).take_error();
  if (!*next) {
    return outcome.failed(JournaledMoveFailure::kDestinationExists, std::move(taken)).take_error();
  }
  return std::move(**next);
}

}  // namespace

Result<fs::path> move_for_journal(SharedDatabase& shared, const fs::path& from, fs::path to,
                                  int64_t file_id, MoveDirection direction,
                                  const NextDestination& next_destination,
                                  platform::FileOperations& ops, JournaledMoveFailure* failure) {
  const Outcome outcome{failure};
  if (failure) *failure = JournaledMoveFailure::kNone;
  {
    auto db = shared.lock();
    for (;;) {
      int err = 0;
      auto renamed = rename_keeping_times(from, to, ops, &err);
      if (renamed) return to;
      if (err == EEXIST) {
        auto next = next_after_taken(*db, next_destination, std::move(renamed), outcome);
        if (!next) return next.take_error();
        to = std::move(*next);
        continue;
      }
      if (err == ENOENT && is_gone(from, ops)) {
        return outcome.failed(JournaledMoveFailure::kSourceGone, std::move(renamed)).take_error();
      }
      // Only another volume calls for a copy; any other refusal (permission, say) would make
      // the copy fail or, worse, succeed where the move should not.
      if (err != EXDEV) {
        return outcome.failed(JournaledMoveFailure::kOther, std::move(renamed)).take_error();
      }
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
      const auto kind =
          is_gone(from, ops) ? JournaledMoveFailure::kSourceGone : JournaledMoveFailure::kOther;
      return outcome.failed(kind, Status(staged.take_error())).take_error();
    }
    auto db = shared.lock();
    if (!unchanged_since(*staged, from, ops)) {
      const bool gone = is_gone(from, ops);
      auto now = ops.metadata(from, platform::FollowLinks::kNo);
      // The record follows the source as it is now, so that a run killed during the next copy
      // is still told from a move that happened.
      if (now) {
        if (auto recorded = write_move_record(*db, file_id, direction, *now); !recorded) {
          db.unlock();
          discard_staged_copy(*staged, ops);
          return outcome.failed(JournaledMoveFailure::kOther, std::move(recorded)).take_error();
        }
      }
      db.unlock();
      discard_staged_copy(*staged, ops);
      if (gone) {
        return outcome.failed(JournaledMoveFailure::kSourceGone, fail(changed_message(from)))
            .take_error();
      }
      if (attempt == kCopyAttempts || !now) {
        return outcome.failed(JournaledMoveFailure::kOther, fail(changed_message(from)))
            .take_error();
      }
      continue;
    }
    // The copy's bytes go into the record before it is placed: a run killed after placing it
    // leaves a copy that is told by them, whatever node number or time its volume gives it.
    if (auto recorded =
            write_move_record(*db, file_id, direction, staged->source, staged->content_hash);
        !recorded) {
      db.unlock();
      discard_staged_copy(*staged, ops);
      return outcome.failed(JournaledMoveFailure::kOther, std::move(recorded)).take_error();
    }
    for (;;) {
      MoveFailure placing = MoveFailure::kNone;
      auto placed = place_staged_copy(*staged, from, to, ops, &placing);
      if (placed) break;
      if (placing == MoveFailure::kDestinationExists) {
        auto next = next_after_taken(*db, next_destination, std::move(placed), outcome);
        if (next) {
          to = std::move(*next);
          continue;
        }
        db.unlock();
        discard_staged_copy(*staged, ops);
        return next.take_error();
      }
      db.unlock();
      discard_staged_copy(*staged, ops);
      return outcome.failed(JournaledMoveFailure::kOther, std::move(placed)).take_error();
    }
    // Freeing the source's blocks takes a while for a large file: it is done without the lock.
    db.unlock();
    if (auto removed = remove_moved_source(*staged, from, to, ops); !removed) {
      return outcome.failed(JournaledMoveFailure::kOther, std::move(removed)).take_error();
    }
    return to;
  }
}

}  // namespace pindor
