#include "index/pass_checkpointer.h"

#include <sqlite3.h>

#include <system_error>

#include "core/file_database.h"
#include "core/write_turns.h"

namespace pindor {

void checkpoint_after_pass(Database& db) {
  sqlite3* raw = db.raw();
  (void)sqlite3_wal_checkpoint_v2(raw, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  int64_t timeout_ms = 0;
  if (auto stmt = db.prepare("PRAGMA busy_timeout")) {
    if (auto row = stmt->step(); row.ok() && *row) timeout_ms = stmt->column_int64(0);
  }
  sqlite3_busy_timeout(raw, 0);
  (void)sqlite3_wal_checkpoint_v2(raw, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  lock_wait_ended();  // called past Database: a wait in it would stay listed
  sqlite3_busy_timeout(raw, static_cast<int>(timeout_ms));
}

PassCheckpointer::PassCheckpointer(Database& db, const std::filesystem::path& db_path) : db_(db) {
  if (auto background = open_connection(db_path)) {
    background_db_.emplace(std::move(*background));
    try {
      thread_ = std::thread([this] { run_background(); });
    } catch (const std::system_error&) {
      background_db_.reset();
    }
  }
  // Replaces the connection's automatic checkpoints for as long as this object lives.
  sqlite3_wal_hook(db_.raw(), &PassCheckpointer::on_commit, this);
}

PassCheckpointer::~PassCheckpointer() {
  sqlite3_wal_hook(db_.raw(), nullptr, nullptr);
  sqlite3_wal_autocheckpoint(db_.raw(), kLimitPages);
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

int PassCheckpointer::on_commit(void* self, sqlite3* db, const char* /*schema*/, int pages) {
  static_cast<PassCheckpointer*>(self)->after_commit(db, pages);
  return SQLITE_OK;
}

void PassCheckpointer::after_commit(sqlite3* db, int pages) {
  if (pages < signaled_at_) signaled_at_ = 0;  // the log has started over
  if (pages >= kLimitPages) {
    // Busy while the background thread is still copying: it is not asked again, so it soon
    // goes idle and a following commit gets its turn.
    if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) ==
        SQLITE_OK) {
      signaled_at_ = 0;
    }
    return;
  }
  if (thread_.joinable() && pages - signaled_at_ >= kBackgroundStepPages) {
    signaled_at_ = pages;
    {
      std::lock_guard lock(mu_);
      requested_ = true;
    }
    wake_.notify_one();
  }
}

void PassCheckpointer::run_background() {
  std::unique_lock lock(mu_);
  while (true) {
    wake_.wait(lock, [&] { return requested_ || stopping_; });
    if (stopping_) return;
    requested_ = false;
    lock.unlock();
    // Copies what is committed and not read by an older snapshot; never waits for the writer.
    (void)sqlite3_wal_checkpoint_v2(background_db_->raw(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                    nullptr, nullptr);
    // Called past Database: a wait in it would stay listed while this thread sleeps below.
    lock_wait_ended();
    lock.lock();
  }
}

}  // namespace pindor
