// The record of one file move in progress, executing a journal entry or undoing one, kept in
// organization_move_records so that what a killed run left can be settled from the disk
// instead of guessed: the file's journal row, the direction, the identity of the source read
// just before the move (device, inode, size, modification time), the hash of its bytes where
// that identity may not outlive a remount (a copy onto another device, a rename on a FUSE, FAT
// or exFAT volume, whose node numbers change), and the process id and start time of the run.
//
// An execution's record goes once the move and its index rows are done; an undo's records stay
// until the entry is marked reverted, so that a retried undo knows which files it already
// brought back.
//
// Thread safety: every function runs on the connection it is given, from the caller's thread;
// settle_interrupted_moves locks the shared connection itself, and one settling runs at a time
// in the process (a second caller waits for the first to end). A JournalRun marks this
// process's records as owned by a run in progress while it lives.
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
  // The hex BLAKE3 of the source's bytes, for a copy onto another device or a rename on a volume
  // whose node numbers do not last; "" when none was taken.
  std::string content_hash;
};

// While one lives, the records that this process writes belong to a run in progress, which
// gives the shared connection's lock back while it copies: a settling (the start-up one on
// another thread) leaves them alone. Executing and undoing hold one for their whole run, from
// after their own settling on.
class JournalRun {
 public:
  JournalRun();
  ~JournalRun();
  JournalRun(const JournalRun&) = delete;
  JournalRun& operator=(const JournalRun&) = delete;
};

// Writes the record of moving the file of journal row `file_id`, whose source is `source`,
// for this process; an earlier record of the same row and direction is replaced.
// `content_hash` (hex BLAKE3 of the source's bytes, or "") goes with a move onto another device.
Status write_move_record(Database& db, int64_t file_id, MoveDirection direction,
                         const platform::FileMetadata& source,
                         const std::string& content_hash = "");

// The hash write_move_record wants before moving `source` (at `from`) to `to` by a rename: the
// hex BLAKE3 of its bytes when `to`'s nearest existing folder lies on the same device and that
// volume's node numbers do not last (FUSE, FAT, exFAT), so the file can still be told after a
// remount; "" otherwise (elsewhere a rename keeps the inode; a copy onto another device hashes
// what it copies, see stage_copy).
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
// an undo recorded moving there: the same size and, when the record holds the hash of the
// source's bytes, the same bytes, whatever time the volume gave it (a copy onto FAT may carry
// the time of the copy, a rename on FAT through FUSE the time of the rename); without a hash, a
// rename on the source's own device keeps the same inode and the same whole second, and a copy
// of an earlier version the same whole second.
bool is_restored_by(const MoveRecord& record, const std::filesystem::path& path,
                    const platform::FileMetadata& at_original,
                    platform::FileOperations& ops = platform::system_file_operations());

// Whether the file at `path` (whose metadata is `now`) is the source `record` was written for:
// the recorded device, inode, size and modification time; or, when the record holds the hash of
// the source's bytes, the same size and bytes (on FUSE, FAT and exFAT the node number changes
// across a remount, or once the kernel forgets an idle node).
bool is_recorded_source(const MoveRecord& record, const std::filesystem::path& path,
                        const platform::FileMetadata& now,
                        platform::FileOperations& ops = platform::system_file_operations());

// Gives the file at `path` (whose metadata is `now`), found to be the one `record` moved, the
// modification time the record holds when it shows one 2 seconds or more away: a run killed
// between placing the file and giving it back its times (FAT through FUSE stamps the time of the
// rename) left it the time of the move.
void restore_recorded_time(const MoveRecord& record, const std::filesystem::path& path,
                           const platform::FileMetadata& now,
                           platform::FileOperations& ops = platform::system_file_operations());

// The scan root that holds `path`; the deepest one when roots nest, "" when none does.
Result<std::string> scan_root_for(Database& db, const std::string& path);

// Settles, on the shared connection, every record that no run in progress owns: its PID is this
// process while no JournalRun lives, or no running copy of this program that started at the
// recorded start time. For the windowed start-up and every command that moves files of the
// journal or lists it. Whatever reads or removes whole files happens first, without the lock:
// the folders of both places of each move are swept of stale temporary copies, the files to
// compare are read and hashed, and a second copy a killed move across volumes left beside its
// source is removed. The records are then settled under the lock from those readings, reading
// and removing no whole file:
// - execution, the source still at its former place (is_recorded_source): the move did not
//   happen; the journal row and the record go, and an empty file at the new place (the claim of
//   a volume without hard links) is removed. So does a source still there, whatever it shows,
//   where nothing is at the new place. A row of the new place where nothing is left goes from
//   the index;
// - execution otherwise: the move happened (or the disk no longer tells), the record goes and
//   the journal row stays. When nothing is at the former place and the file is at the new one,
//   the index follows as the execution would have done: the new place is indexed under the old
//   row's root when it lies there (not for a stash) and the old row goes;
// - undo: the record stays for the retried undo and is marked as owned by no run. When the file
//   is back (is_restored_by), the index follows as the undo would have done: the former place
//   is indexed under scan_root_for it, and the new place's row goes when nothing is left there.
//   When the former place holds an empty file while the file is still at its new place
//   (is_recorded_source), that claim is removed.
// A record whose files changed between the readings and the lock is read again in another round
// (three in all), and after that left to a later settling. File-system failures are ignored (a
// leftover only wastes space); database errors are returned. One call at a time in the process:
// a call made while another runs waits for it to end (its caller is off the main thread) and
// uses what it settled.
Status settle_interrupted_moves(SharedDatabase& shared,
                                platform::FileOperations& ops = platform::system_file_operations());

}  // namespace pindor
