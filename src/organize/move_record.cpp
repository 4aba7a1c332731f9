#include "organize/move_record.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/path_prefix.h"
#include "core/file_upsert.h"
#include "core/transaction.h"
#include "organize/duplicate_finder.h"
#include "organize/file_mover.h"
#include "organize/journal_sql.h"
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

// The coarsest modification-time step of common file systems: FAT and exFAT keep 2 seconds.
constexpr int64_t kCoarsestTimeStepNs = 2'000'000'000;

// The hex BLAKE3 of the bytes at `path`; "" when they cannot be read.
std::string hash_text(const fs::path& path) {
  const auto hash = duplicates::content_hash(path.string());
  if (!hash) return "";
  std::string out;
  out.reserve(hash->size() * 2);
  for (const uint8_t byte : *hash) out += fmt::format("{:02x}", byte);
  return out;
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
  return delete_index_row(db, move.original_path);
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
// bytes), with each file's metadata read just before: a reading holds while its files still
// show that metadata. Readings taken before the shared connection's lock let the settling
// compare large files without keeping every command waiting; whatever was not read before, or
// changed since, is read when asked.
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
    if (look) hashes_[path] = {*look, hash_text(path)};
  }

  bool second_copy(const std::string& a, const std::string& b) {
    if (auto it = copies_.find({a, b});
        it != copies_.end() && unchanged(a, it->second.first) && unchanged(b, it->second.second)) {
      return it->second.same;
    }
    return is_second_copy(a, b, ops_);
  }
  std::string hash(const std::string& path) {
    if (auto it = hashes_.find(path); it != hashes_.end() && unchanged(path, it->second.look)) {
      return it->second.hex;
    }
    return hash_text(path);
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

  platform::FileOperations& ops_;
  std::map<std::pair<std::string, std::string>, Copy> copies_;
  std::map<std::string, Hash> hashes_;
};

// is_restored_by, with the hash of the file's bytes from `hash_of` (read only when needed).
bool restored_by(const MoveRecord& record, const platform::FileMetadata& at_original,
                 const std::function<std::string()>& hash_of) {
  if (record.size_bytes != at_original.size_bytes) return false;
  if (record.device == stored(at_original.device)) {
    // A rename keeps the inode and the time.
    return record.inode == stored(at_original.inode) &&
           whole_seconds(record.modified_ns) == whole_seconds(at_original.modified_ns);
  }
  if (record.content_hash.empty()) {
    return whole_seconds(record.modified_ns) == whole_seconds(at_original.modified_ns);
  }
  const int64_t apart = record.modified_ns > at_original.modified_ns
                            ? record.modified_ns - at_original.modified_ns
                            : at_original.modified_ns - record.modified_ns;
  return apart < kCoarsestTimeStepNs && hash_of() == record.content_hash;
}

Status settle_execution(Database& db, const PendingMove& move, platform::FileOperations& ops,
                        ByteReadings& readings) {
  int err = 0;
  auto source = ops.metadata(move.original_path, platform::FollowLinks::kNo, &err);
  if (source && has_identity(move.record, *source)) {
    // The source never left. A copy already linked at the new place is a second one, and an
    // empty file there is the claim of the new place on a volume without hard links.
    if (readings.second_copy(move.original_path, move.new_path) ||
        is_empty_regular_file(move.new_path, ops)) {
      (void)ops.remove_file(move.new_path);
    }
    // The run indexed nothing before its move finished; a row at the new place (a watcher saw
    // the linked copy) goes once nothing is there.
    if (presence_at(move.new_path, ops) == Presence::kAbsent) {
      if (auto s = delete_index_row(db, move.new_path); !s) return s;
    }
    return forget_move(db, move.record);
  }
  if (!source && err == ENOENT && presence_at(move.new_path, ops) == Presence::kPresent) {
    if (auto s = index_finished_execution(db, move, ops); !s) return s;
  }
  return run_with_ids(db, "DELETE FROM organization_move_records WHERE id = ?1", {move.record.id});
}

// A killed undo whose file is back at its former place: the index follows as after a finished
// undo, the former place indexed under the scan root holding it, and the new place's row gone
// unless a second copy still lies there (the retried undo removes it with its row). The record
// stays for the retry, marked as owned by no run.
Status settle_undo(Database& db, const PendingMove& move, platform::FileOperations& ops,
                   ByteReadings& readings) {
  auto at_original = ops.metadata(move.original_path, platform::FollowLinks::kNo);
  if (at_original &&
      restored_by(move.record, *at_original, [&] { return readings.hash(move.original_path); })) {
    auto root = scan_root_for(db, move.original_path);
    if (!root) return root.take_error();
    if (auto s = index_if_present(db, move.original_path, *root, ops); !s) return s;
    if (presence_at(move.new_path, ops) == Presence::kAbsent) {
      if (auto s = delete_index_row(db, move.new_path); !s) return s;
    }
  } else if (at_original && at_original->kind == platform::FileKind::kRegular &&
             at_original->size_bytes == 0) {
    // The file never left its new place: an empty file at the former one is the claim that a
    // move back onto a volume without hard links made before it was killed.
    auto at_new = ops.metadata(move.new_path, platform::FollowLinks::kNo);
    if (at_new && has_identity(move.record, *at_new)) (void)ops.remove_file(move.original_path);
  }
  return run_with_ids(db, "UPDATE organization_move_records SET pid = 0 WHERE id = ?1",
                      {move.record.id});
}

}  // namespace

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
      if (there->device == source.device) return "";
      return hash_text(from);
    }
    if (folder == folder.root_path()) break;
  }
  return "";
}

bool is_restored_by(const MoveRecord& record, const fs::path& path,
                    const platform::FileMetadata& at_original) {
  return restored_by(record, at_original, [&] { return hash_text(path); });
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

// Whether no run in progress owns the record: its PID is this process (which holds the shared
// connection's lock while it executes or undoes) or no running copy started when it says.
bool unowned(const MoveRecord& record) {
  return record.pid == ::getpid() ||
         !platform::is_running_instance_of_this_program(record.pid, record.process_start);
}

Status settle_pending(Database& db, platform::FileOperations& ops, ByteReadings& readings) {
  auto pending = unsettled_records(db);
  if (!pending) return pending.take_error();
  StaleCopySweeper sweeper(ops);
  for (const PendingMove& move : *pending) {
    if (!unowned(move.record)) continue;
    sweeper.sweep_both(move.original_path, move.new_path);
    const bool execute = move.record.direction == MoveDirection::kExecute;
    if (auto s = execute ? settle_execution(db, move, ops, readings)
                         : settle_undo(db, move, ops, readings);
        !s) {
      return s;
    }
  }
  return {};
}

}  // namespace

Status settle_interrupted_moves(Database& db, platform::FileOperations& ops) {
  ByteReadings readings(ops);
  return settle_pending(db, ops, readings);
}

Status settle_interrupted_moves(SharedDatabase& shared, platform::FileOperations& ops) {
  // The whole files that settling may have to read (a second copy a killed move across volumes
  // left, a copy an undo brought back) are read first, without the lock: a command of the
  // window would otherwise wait for gigabytes to be read.
  ByteReadings readings(ops);
  {
    std::vector<PendingMove> pending;
    {
      auto db = shared.lock();
      auto found = unsettled_records(*db);
      if (!found) return found.take_error();
      pending = std::move(*found);
    }
    for (const PendingMove& move : pending) {
      if (!unowned(move.record)) continue;
      auto at_original = ops.metadata(move.original_path, platform::FollowLinks::kNo);
      if (!at_original) continue;
      if (move.record.direction == MoveDirection::kExecute) {
        if (has_identity(move.record, *at_original)) {
          readings.read_second_copy(move.original_path, move.new_path);
        }
      } else if (!move.record.content_hash.empty() &&
                 move.record.device != stored(at_original->device) &&
                 move.record.size_bytes == at_original->size_bytes) {
        readings.read_hash(move.original_path);
      }
    }
  }
  auto db = shared.lock();
  return settle_pending(*db, ops, readings);
}

}  // namespace pindor
