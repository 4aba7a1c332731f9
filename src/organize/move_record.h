// The record of one file move in progress, executing a journal entry or undoing one, kept in
// organization_move_records so that what a killed run left can be settled from the disk
// instead of guessed: the file's journal row, the direction, the identity of the source read
// just before the move (device, inode, size, modification time), for a copy onto another
// device the hash of its bytes, and the process id and start time of the run.
//
// An execution's record goes once the move and its index rows are done; an undo's records stay
// until the entry is marked reverted, so that a retried undo knows which files it already
// brought back.
//
// Thread safety: every function runs on the connection it is given, from the caller's thread;
// settle_interrupted_moves(SharedDatabase&) locks the shared connection itself, and one such
// settling runs at a time in the process (a second caller waits for the first to end).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/result.h"
#include "core/database.h"
#include "core/shared_database.h"
#include "platform/file_metadata.h"
#include "platform/file_operations.h"

namespace pindor {

enum class MoveDirection { kExecute, kUndo };

struct MoveRecord {
  int64_t id = 0;
  int64_t file_id = 0;  // organization_action_files.id
  MoveDirection direction = MoveDirection::kExecute;
  // The source just before the move.
  int64_t device = 0;
  int64_t inode = 0;
  int64_t size_bytes = 0;
  int64_t modified_ns = 0;
  pid_t pid = 0;  // 0 once an undo's record has been settled: no run owns it any more
  // The run's start time (platform::process_start_time); none in records of earlier versions,
  // which the PID alone ties to their run.
  std::optional<uint64_t> process_start;
  // The hex BLAKE3 of the source's bytes, for a move that copies onto another device; "" when
  // none was taken.
  std::string content_hash;
};

// Writes the record of moving the file of journal row `file_id`, whose source is `source`,
// for this process; an earlier record of the same row and direction is replaced.
// `content_hash` (hex BLAKE3 of the source's bytes, or "") goes with a move onto another device.
Status write_move_record(Database& db, int64_t file_id, MoveDirection direction,
                         const platform::FileMetadata& source,
                         const std::string& content_hash = "");

// The hash write_move_record wants for moving `source` (at `from`) to `to`: the hex BLAKE3 of
// its bytes when `to`'s nearest existing folder lies on another device, so the move will copy
// and the copy can later be told by its bytes; "" otherwise (a rename keeps the inode).
std::string content_hash_for_move(const std::filesystem::path& from,
                                  const platform::FileMetadata& source,
                                  const std::filesystem::path& to, platform::FileOperations& ops);

// Removes the records of journal row `file_id` in `direction`.
Status remove_move_records(Database& db, int64_t file_id, MoveDirection direction);

// The undo records of the entry `action_id`, by journal row.
Result<std::map<int64_t, MoveRecord>> undo_records_of(Database& db, int64_t action_id);

// Removes the undo records of the entry `action_id` (once it is marked reverted).
Status remove_undo_records_of(Database& db, int64_t action_id);

// Whether the file now at the former place (`path`, whose metadata is `at_original`) is the one
// an undo recorded moving there. On the source's own device the move was a rename: the same
// inode, size and modification time to the whole second. On another device it was a copy,
// whose file system may keep coarser times (FAT and exFAT keep 2 seconds): the same size, a
// modification time within 2 seconds and, when the record holds the hash of the source's
// bytes, the same bytes; a record without one (earlier versions) needs the same whole second.
bool is_restored_by(const MoveRecord& record, const std::filesystem::path& path,
                    const platform::FileMetadata& at_original,
                    platform::FileOperations& ops = platform::system_file_operations());

// The scan root that holds `path`; the deepest one when roots nest, "" when none does.
Result<std::string> scan_root_for(Database& db, const std::string& path);

// Settles every record that no run in progress owns: its PID is this process (which holds the
// shared connection's lock while it executes or undoes, so none of its runs is in progress) or
// no running copy of this program that started at the recorded start time. The caller holds that
// lock. Each such record first has the folders of both places of its move swept of stale temporary
// copies. Then:
// - execution, the source still at its former place with the recorded identity: the move did
//   not happen; the journal row and the record go, and a file at the new place is removed only
//   when it is a second copy of the source (is_second_copy);
//   A row of the new place where nothing is left goes from the index;
// - execution otherwise: the move happened (or the disk no longer tells), the record goes and
//   the journal row stays. When nothing is at the former place and the file is at the new one,
//   the index follows as the execution would have done: the new place is indexed under the old
//   row's root when it lies there (not for a stash) and the old row goes;
// - undo: the record stays for the retried undo and is marked as owned by no run. When the file
//   is back (is_restored_by), the index follows as the undo would have done: the former place
//   is indexed under scan_root_for it, and the new place's row goes when nothing is left there.
// File-system failures are ignored (a leftover only wastes space); database errors are returned.
// Whole files are read as the records ask for them.
Status settle_interrupted_moves(Database& db,
                                platform::FileOperations& ops = platform::system_file_operations());

// The same on the shared connection, for the windowed start-up and every command that moves
// files of the journal or lists it: the whole files to compare are read first, without the lock,
// and the records are then settled under it from those readings, reading nothing more. A record
// whose files changed in between is read again in another round (three in all), and after that
// left to a later settling. One call at a time in the process: a call made while another runs
// waits for it to end (its caller is off the main thread) and uses what it settled.
Status settle_interrupted_moves(SharedDatabase& shared,
                                platform::FileOperations& ops = platform::system_file_operations());

}  // namespace pindor
