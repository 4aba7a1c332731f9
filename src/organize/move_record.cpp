#include "organize/move_record.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/path_prefix.h"
#include "core/file_upsert.h"
#include "core/transaction.h"
#include "organize/file_mover.h"
#include "organize/journal_sql.h"
#include "platform/file_hash.h"
#include "platform/running_program.h"

namespace pindor {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExecute = "execute";
constexpr std::string_view kUndo = "undo";

std::string_view direction_text(MoveDirection direction) {
  return direction == MoveDirection::kExecute ? kExecute : kUndo;
}

constexpr std::string_view kRecordColumns =
    "r.id, r.file_id, r.direction, r.device, r.inode, r.size_bytes, r.modified_ns, r.pid, "
    "r.process_start, r.content_hash";
constexpr int kRecordColumnCount = 10;

MoveRecord read_record(const Statement& stmt) {
  MoveRecord r;
  r.id = stmt.column_int64(0);
  r.file_id = stmt.column_int64(1);
  r.direction = stmt.column_text(2) == kUndo ? MoveDirection::kUndo : MoveDirection::kExecute;
  r.device = stmt.column_int64(3);
  r.inode = stmt.column_int64(4);
  r.size_bytes = stmt.column_int64(5);
  r.modified_ns = stmt.column_int64(6);
  r.pid = static_cast<pid_t>(stmt.column_int64(7));
  if (auto start = stmt.column_optional_int64(8)) r.process_start = static_cast<uint64_t>(*start);
  r.content_hash = stmt.column_optional_text(9).value_or("");
  return r;
}

// Device and inode numbers are unsigned; they are stored with their bits unchanged.
int64_t stored(uint64_t value) { return static_cast<int64_t>(value); }

bool has_identity(const MoveRecord& record, const platform::FileMetadata& now) {
  return record.device == stored(now.device) && record.inode == stored(now.inode) &&
         record.size_bytes == now.size_bytes && record.modified_ns == now.modified_ns;
}

// The coarsest step in which common volumes keep a modification time: FAT keeps 2 seconds.
constexpr int64_t kCoarsestTimeStepNs = 2'000'000'000;

// The hex BLAKE3 of the bytes at `path`; "" when they cannot be read.
std::string hash_text(const fs::path& path, platform::FileOperations& ops) {
  const auto hash = ops.content_hash(path);
  return hash ? platform::hex_text(*hash) : "";
}

int64_t whole_seconds(int64_t ns) {
  int64_t s = ns / 1'000'000'000;
  if (ns % 1'000'000'000 < 0) --s;  // rounds down before the epoch too
  return s;
}

struct PendingMove {
  MoveRecord record;
  std::string original_path;
  std::string new_path;
  bool stash = false;
};

Result<std::vector<PendingMove>> unsettled_records(Database& db) {
  auto stmt = db.prepare(std::string("SELECT ") + std::string(kRecordColumns) +
                         ", f.original_path, f.new_path, a.action_type "
                         "FROM organization_move_records r "
                         "JOIN organization_action_files f ON f.id = r.file_id "
                         "JOIN organization_actions a ON a.id = f.action_id "
                         "WHERE r.pid != 0 ORDER BY r.id");
  if (!stmt) return stmt.take_error();
  std::vector<PendingMove> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.take_error();
    if (!*row) return out;
    out.push_back({read_record(*stmt), stmt->column_text(kRecordColumnCount),
                   stmt->column_text(kRecordColumnCount + 1),
                   stmt->column_text(kRecordColumnCount + 2) == "stash"});
  }
}

enum class Presence { kAbsent, kPresent, kUnknown };

Presence presence_at(const std::string& path, platform::FileOperations& ops) {
  int err = 0;
  if (ops.metadata(path, platform::FollowLinks::kNo, &err)) return Presence::kPresent;
  return err == ENOENT ? Presence::kAbsent : Presence::kUnknown;
}

// The source_root of `path`'s index row; none without a row.
Result<std::optional<std::string>> indexed_root(Database& db, const std::string& path) {
  auto stmt = db.prepare("SELECT source_root FROM files WHERE path = ?1");
  if (!stmt) return stmt.take_error();
  stmt->bind(1, std::string_view(path));
  auto row = stmt->step();
  if (!row) return row.take_error();
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(stmt->column_text(0));
}

// Indexes the file at `path` under `root` when the file system still shows it; one that
// vanished meanwhile is left to the next scan rather than failing the settling.
Status index_if_present(Database& db, const std::string& path, const std::string& root,
                        platform::FileOperations& ops) {
  if (!ops.metadata(path, platform::FollowLinks::kYes)) return {};
  return upsert_file_record(db, path, root);
}

// A killed execution's move happened: the index follows as after a finished one, the new place
// indexed under the old row's root when it lies there (never for a stash) and the old row
// gone. Without an old row the run got past both steps (the upsert goes first) or the file was
// never indexed, and there is nothing to follow.
Status index_finished_execution(Database& db, const PendingMove& move,
                                platform::FileOperations& ops) {
  auto root = indexed_root(db, move.original_path);
  if (!root) return root.take_error();
  if (!*root) return {};
  if (!move.stash && lies_within(move.new_path, **root)) {
    if (auto s = index_if_present(db, move.new_path, **root, ops); !s) return s;
  }
  return delete_file_record(db, move.original_path);
}

// An execution killed before its move took effect: the journal row and its record go together,
// so the row never outlives the record that tells it apart from a move that happened.
Status forget_move(Database& db, const MoveRecord& record) {
  auto tx = Transaction::begin(db, TransactionKind::kImmediate);
  if (!tx) return tx.take_error();
  if (auto s = run_with_ids(db, "DELETE FROM organization_move_records WHERE id = ?1", {record.id});
      !s) {
    return s;
  }
  if (auto s =
          run_with_ids(db, "DELETE FROM organization_action_files WHERE id = ?1", {record.file_id});
      !s) {
    return s;
  }
  return tx->commit();
}

bool same_look(const platform::FileMetadata& a, const platform::FileMetadata& b) {
  return a.kind == b.kind && a.device == b.device && a.inode == b.inode &&
         a.size_bytes == b.size_bytes && a.modified_ns == b.modified_ns;
}

// What reading whole files told (whether two places hold one file twice, the hash of a file's
// bytes), with each file's metadata read just before. The settling takes its readings before
// the lock; under it, a reading holds while its files still show that metadata, and what was not
// read before, or changed since, is none: its record is left for another round.
class ByteReadings {
 public:
  explicit ByteReadings(platform::FileOperations& ops) : ops_(ops) {}

  void read_second_copy(const std::string& a, const std::string& b) {
    auto first = ops_.metadata(a, platform::FollowLinks::kNo);
    auto second = ops_.metadata(b, platform::FollowLinks::kNo);
    if (!first || !second) return;
    copies_[{a, b}] = {*first, *second, is_second_copy(a, b, ops_)};
  }
  void read_hash(const std::string& path) {
    auto look = ops_.metadata(path, platform::FollowLinks::kNo);
    if (look) hashes_[path] = {*look, hash_text(path, ops_)};
  }

  // None: telling would take reading bytes that were not read before.
  std::optional<bool> second_copy(const std::string& a, const std::string& b) {
    if (auto it = copies_.find({a, b});
        it != copies_.end() && unchanged(a, it->second.first) && unchanged(b, it->second.second)) {
      return it->second.same;
    }
    if (needs_bytes(a, b)) return std::nullopt;
    return is_second_copy(a, b, ops_);
  }
  std::optional<std::string> hash(const std::string& path) {
    if (auto it = hashes_.find(path); it != hashes_.end() && unchanged(path, it->second.look)) {
      return it->second.hex;
    }
    return std::nullopt;
  }

 private:
  struct Copy {
    platform::FileMetadata first;
    platform::FileMetadata second;
    bool same = false;
  };
  struct Hash {
    platform::FileMetadata look;
    std::string hex;
  };
  bool unchanged(const std::string& path, const platform::FileMetadata& then) {
    auto now = ops_.metadata(path, platform::FollowLinks::kNo);
    return now && same_look(*now, then);
  }
  // Whether is_second_copy would compare the two files' bytes: two distinct regular files of
  // one size. Anything else it tells from their metadata.
  bool needs_bytes(const std::string& a, const std::string& b) {
    auto first = ops_.metadata(a, platform::FollowLinks::kNo);
    auto second = ops_.metadata(b, platform::FollowLinks::kNo);
    return first && second && first->kind == platform::FileKind::kRegular &&
           second->kind == platform::FileKind::kRegular &&
           first->size_bytes == second->size_bytes &&
           !(first->device == second->device && first->inode == second->inode);
  }

  platform::FileOperations& ops_;
  std::map<std::pair<std::string, std::string>, Copy> copies_;
  std::map<std::string, Hash> hashes_;
};

using HashOf = std::function<std::optional<std::string>()>;

// is_recorded_source, with the hash of the file's bytes from `hash_of` (asked only when
// needed); none when `hash_of` gives none.
std::optional<bool> recorded_source(const MoveRecord& record, const platform::FileMetadata& now,
                                    const HashOf& hash_of) {
  if (has_identity(record, now)) return true;
  if (record.content_hash.empty() || now.kind != platform::FileKind::kRegular ||
      now.size_bytes != record.size_bytes) {
    return false;
  }
  const auto hash = hash_of();
  if (!hash) return std::nullopt;
  return *hash == record.content_hash;
}

// is_restored_by, the hash the same way.
std::optional<bool> restored_by(const MoveRecord& record, const platform::FileMetadata& at_original,
                                const HashOf& hash_of) {
  if (record.size_bytes != at_original.size_bytes) return false;
  const bool same_second =
      whole_seconds(record.modified_ns) == whole_seconds(at_original.modified_ns);
  // A rename keeps the inode and the time.
  if (record.device == stored(at_original.device) && record.inode == stored(at_original.inode) &&
      same_second) {
    return true;
  }
  if (record.content_hash.empty()) {
    return record.device != stored(at_original.device) && same_second;
  }
  if (at_original.kind != platform::FileKind::kRegular) return false;
  const auto hash = hash_of();
  if (!hash) return std::nullopt;
  return *hash == record.content_hash;
}

// What settling one record came to: done, or left as it is for a later round because telling
// what happened would take reading or removing whole files under the lock.
enum class Settled { kDone, kLeft };

Result<Settled> settle_execution(Database& db, const PendingMove& move,
                                 platform::FileOperations& ops, ByteReadings& readings) {
  int err = 0;
  auto source = ops.metadata(move.original_path, platform::FollowLinks::kNo, &err);
  std::optional<bool> unmoved = false;
  if (source) {
    unmoved =
        recorded_source(move.record, *source, [&] { return readings.hash(move.original_path); });
    if (!unmoved) return Settled::kLeft;
    // Whatever the source shows now, a move leaves something at the new place: with nothing
    // there, the move never happened (the source may have changed while it was being copied).
    if (!*unmoved && presence_at(move.new_path, ops) == Presence::kAbsent) unmoved = true;
  }
  if (*unmoved) {
    // The source never left. A copy already linked at the new place is a second one, removed
    // before the lock; an empty file there is the claim of the new place on a volume without
    // hard links.
    const auto second_copy = readings.second_copy(move.original_path, move.new_path);
    if (!second_copy || *second_copy) return Settled::kLeft;
    if (is_empty_regular_file(move.new_path, ops)) (void)ops.remove_file(move.new_path);
    // The run indexed nothing before its move finished; a row at the new place (a watcher saw
    // the linked copy) goes once nothing is there.
    if (presence_at(move.new_path, ops) == Presence::kAbsent) {
      if (auto s = delete_file_record(db, move.new_path); !s) return s.take_error();
    }
    if (auto s = forget_move(db, move.record); !s) return s.take_error();
    return Settled::kDone;
  }
  if (!source && err == ENOENT) {
    if (auto at_new = ops.metadata(move.new_path, platform::FollowLinks::kNo)) {
      // The file is at its new place: a run killed between placing it and giving it back its
      // times left it the time of the rename where the volume stamps one.
      if (!move.record.content_hash.empty() &&
          readings.hash(move.new_path) == move.record.content_hash) {
        restore_recorded_time(move.record, move.new_path, *at_new, ops);
      }
      if (auto s = index_finished_execution(db, move, ops); !s) return s.take_error();
    }
  }
  if (auto s =
          run_with_ids(db, "DELETE FROM organization_move_records WHERE id = ?1", {move.record.id});
      !s) {
    return s.take_error();
  }
  return Settled::kDone;
}

// A killed undo whose file is back at its former place: the index follows as after a finished
// undo, the former place indexed under the scan root holding it, and the new place's row gone
// unless a second copy still lies there (the retried undo removes it with its row). The record
// stays for the retry, marked as owned by no run.
Result<Settled> settle_undo(Database& db, const PendingMove& move, platform::FileOperations& ops,
                            ByteReadings& readings) {
  auto at_original = ops.metadata(move.original_path, platform::FollowLinks::kNo);
  if (at_original) {
    const auto restored =
        restored_by(move.record, *at_original, [&] { return readings.hash(move.original_path); });
    if (!restored) return Settled::kLeft;
    if (*restored) {
      restore_recorded_time(move.record, move.original_path, *at_original, ops);
      auto root = scan_root_for(db, move.original_path);
      if (!root) return root.take_error();
      if (auto s = index_if_present(db, move.original_path, *root, ops); !s) return s.take_error();
      if (presence_at(move.new_path, ops) == Presence::kAbsent) {
        if (auto s = delete_file_record(db, move.new_path); !s) return s.take_error();
      }
    } else if (at_original->kind == platform::FileKind::kRegular && at_original->size_bytes == 0) {
      // The file never left its new place: an empty file at the former one is the claim that a
      // move back onto a volume without hard links made before it was killed.
      if (auto at_new = ops.metadata(move.new_path, platform::FollowLinks::kNo)) {
        const auto still_there =
            recorded_source(move.record, *at_new, [&] { return readings.hash(move.new_path); });
        if (!still_there) return Settled::kLeft;
        if (*still_there) (void)ops.remove_file(move.original_path);
      }
    }
  }
  if (auto s = run_with_ids(db, "UPDATE organization_move_records SET pid = 0 WHERE id = ?1",
                            {move.record.id});
      !s) {
    return s.take_error();
  }
  return Settled::kDone;
}

// The runs of this process in progress (JournalRun).
std::atomic<int> journal_runs{0};

// Whether no run in progress owns the record: its PID is this process while none of its runs is
// in progress, or no running copy started when it says.
bool unowned(const MoveRecord& record) {
  if (record.pid == ::getpid()) return journal_runs.load() == 0;
  return !platform::is_running_instance_of_this_program(record.pid, record.process_start);
}

}  // namespace

JournalRun::JournalRun() { journal_runs.fetch_add(1); }
JournalRun::~JournalRun() { journal_runs.fetch_sub(1); }

Status write_move_record(Database& db, int64_t file_id, MoveDirection direction,
                         const platform::FileMetadata& source, const std::string& content_hash) {
  if (auto s = remove_move_records(db, file_id, direction); !s) return s;
  auto stmt = db.prepare(
      "INSERT INTO organization_move_records (file_id, direction, device, inode, size_bytes, "
      "modified_ns, pid, process_start, content_hash) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  if (!stmt) return stmt.take_error();
  stmt->bind(1, file_id)
      .bind(2, direction_text(direction))
      .bind(3, stored(source.device))
      .bind(4, stored(source.inode))
      .bind(5, source.size_bytes)
      .bind(6, source.modified_ns)
      .bind(7, static_cast<int64_t>(::getpid()))
      .bind(8, static_cast<int64_t>(platform::own_start_time()));
  if (content_hash.empty()) {
    stmt->bind_null(9);
  } else {
    stmt->bind(9, std::string_view(content_hash));
  }
  return stmt->run();
}

Status remove_move_records(Database& db, int64_t file_id, MoveDirection direction) {
  auto stmt =
      db.prepare("DELETE FROM organization_move_records WHERE file_id = ?1 AND direction = ?2");
  if (!stmt) return stmt.take_error();
  stmt->bind(1, file_id).bind(2, direction_text(direction));
  return stmt->run();
}

Result<std::map<int64_t, MoveRecord>> undo_records_of(Database& db, int64_t action_id) {
  auto stmt = db.prepare(std::string("SELECT ") + std::string(kRecordColumns) +
                         " FROM organization_move_records r "
                         "JOIN organization_action_files f ON f.id = r.file_id "
                         "WHERE f.action_id = ?1 AND r.direction = 'undo'");
  if (!stmt) return stmt.take_error();
  stmt->bind(1, action_id);
  std::map<int64_t, MoveRecord> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.take_error();
    if (!*row) return out;
    MoveRecord r = read_record(*stmt);
    out[r.file_id] = r;
  }
}

Status remove_undo_records_of(Database& db, int64_t action_id) {
  return run_with_ids(db,
                      "DELETE FROM organization_move_records WHERE direction = 'undo' AND file_id "
                      "IN (SELECT id FROM organization_action_files WHERE action_id = ?1)",
                      {action_id});
}

std::string content_hash_for_move(const fs::path& from, const platform::FileMetadata& source,
                                  const fs::path& to, platform::FileOperations& ops) {
  // The folder `to` goes into may not exist yet: the nearest one that does decides the device.
  for (fs::path folder = to.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    if (auto there = ops.metadata(folder, platform::FollowLinks::kYes)) {
      if (there->device != source.device || ops.inode_numbers_last(from)) return "";
      return hash_text(from, ops);
    }
    if (folder == folder.root_path()) break;
  }
  return "";
}

bool is_restored_by(const MoveRecord& record, const fs::path& path,
                    const platform::FileMetadata& at_original, platform::FileOperations& ops) {
  return restored_by(record, at_original, [&] { return hash_text(path, ops); }).value_or(false);
}

void restore_recorded_time(const MoveRecord& record, const fs::path& path,
                           const platform::FileMetadata& now, platform::FileOperations& ops) {
  const int64_t apart = record.modified_ns > now.modified_ns ? record.modified_ns - now.modified_ns
                                                             : now.modified_ns - record.modified_ns;
  if (apart < kCoarsestTimeStepNs) return;
  platform::FileMetadata wanted = now;
  wanted.modified_ns = record.modified_ns;
  (void)ops.keep_times(path, wanted);
}

bool is_recorded_source(const MoveRecord& record, const fs::path& path,
                        const platform::FileMetadata& now, platform::FileOperations& ops) {
  return recorded_source(record, now, [&] { return hash_text(path, ops); }).value_or(false);
}

Result<std::string> scan_root_for(Database& db, const std::string& path) {
  auto stmt = db.prepare("SELECT path FROM scan_roots");
  if (!stmt) return stmt.take_error();
  std::string best;
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.take_error();
    if (!*row) break;
    std::string root = stmt->column_text(0);
    if (!root.empty() && lies_within(path, root) && root.size() > best.size()) {
      best = std::move(root);
    }
  }
  return best;
}

namespace {

// Settles what it can; false when a record was left for another round.
Result<bool> settle_pending(Database& db, platform::FileOperations& ops, ByteReadings& readings) {
  auto pending = unsettled_records(db);
  if (!pending) return pending.take_error();
  bool complete = true;
  for (const PendingMove& move : *pending) {
    if (!unowned(move.record)) continue;
    const bool execute = move.record.direction == MoveDirection::kExecute;
    auto settled =
        execute ? settle_execution(db, move, ops, readings) : settle_undo(db, move, ops, readings);
    if (!settled) return settled.take_error();
    if (*settled == Settled::kLeft) complete = false;
  }
  return complete;
}

// Without the lock, what settling `pending` will ask for: stale temporary copies swept from the
// folders of both places, the readings of whole files taken, and a second copy that a killed
// move across volumes left beside its unmoved source removed.
void prepare_settling(const std::vector<PendingMove>& pending, platform::FileOperations& ops,
                      ByteReadings& readings) {
  StaleCopySweeper sweeper(ops);
  for (const PendingMove& move : pending) {
    if (!unowned(move.record)) continue;
    sweeper.sweep_both(move.original_path, move.new_path);
    const MoveRecord& record = move.record;
    const bool hashed = !record.content_hash.empty();
    auto at_original = ops.metadata(move.original_path, platform::FollowLinks::kNo);
    if (!at_original) {
      // A move done: whether the file at the new place is the one moved, to give it back its
      // time where a kill came between the rename and that.
      auto at_new = ops.metadata(move.new_path, platform::FollowLinks::kNo);
      if (record.direction == MoveDirection::kExecute && hashed && at_new &&
          at_new->kind == platform::FileKind::kRegular && at_new->size_bytes == record.size_bytes &&
          at_new->modified_ns != record.modified_ns) {
        readings.read_hash(move.new_path);
      }
      continue;
    }
    if (record.direction == MoveDirection::kExecute) {
      if (hashed && !has_identity(record, *at_original) &&
          record.size_bytes == at_original->size_bytes) {
        readings.read_hash(move.original_path);
      }
      const auto unmoved =
          recorded_source(record, *at_original, [&] { return readings.hash(move.original_path); });
      if (!unmoved || !*unmoved) continue;
      readings.read_second_copy(move.original_path, move.new_path);
      if (readings.second_copy(move.original_path, move.new_path).value_or(false)) {
        (void)ops.remove_file(move.new_path);
      }
      continue;
    }
    if (hashed && record.size_bytes == at_original->size_bytes) {
      readings.read_hash(move.original_path);
    }
    if (hashed && at_original->kind == platform::FileKind::kRegular &&
        at_original->size_bytes == 0) {
      auto at_new = ops.metadata(move.new_path, platform::FollowLinks::kNo);
      if (at_new && !has_identity(record, *at_new) && record.size_bytes == at_new->size_bytes) {
        readings.read_hash(move.new_path);
      }
    }
  }
}

// One settling on the shared connection at a time in this process. A caller that comes while
// one runs (a command during the start-up settling) waits here for it to end and then finds its
// records settled, rather than reading the same files a second time.
std::mutex& settling_turn() {
  static std::mutex turn;
  return turn;
}

// Rounds of reading and settling before records whose files keep changing between the readings
// and the lock are left to a later settling.
constexpr int kSettlingRounds = 3;

}  // namespace

Status settle_interrupted_moves(SharedDatabase& shared, platform::FileOperations& ops) {
  std::lock_guard turn(settling_turn());
  for (int round = 0; round < kSettlingRounds; ++round) {
    // The whole files that settling may have to compare, hash or remove (a second copy a killed
    // move across volumes left, a copy an undo brought back) are handled first, without the
    // lock: a command would otherwise wait for gigabytes to be read or freed.
    ByteReadings readings(ops);
    {
      std::vector<PendingMove> pending;
      {
        auto db = shared.lock();
        auto found = unsettled_records(*db);
        if (!found) return found.take_error();
        pending = std::move(*found);
      }
      if (pending.empty()) return {};
      prepare_settling(pending, ops, readings);
    }
    auto db = shared.lock();
    auto complete = settle_pending(*db, ops, readings);
    if (!complete) return complete.take_error();
    if (*complete) return {};
  }
  return {};
}

}  // namespace pindor
