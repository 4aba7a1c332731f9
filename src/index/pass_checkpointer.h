// Keeps an index pass's write-ahead log short without making the pass wait for it.
//
// A first pass commits one transaction per batch, and SQLite's own policy copies the log
// into the database file (a checkpoint, with its syncs) on the committing thread whenever
// the log has grown past a limit, which stalls the writes for the whole copy. While a
// `PassCheckpointer` lives, the pass connection's automatic checkpoints are replaced: a
// thread of its own with a second connection copies the committed part of the log in the
// background as it grows, and only when the log reaches the limit does the committing
// thread run a checkpoint itself, which then has just the last few batches left to copy
// and lets the log start over from the beginning. The database's content is unaffected:
// a checkpoint only moves committed pages from the log into the file.
//
// Thread safety: constructed and destroyed on the thread that owns the pass connection;
// the connection must outlive it. Without a second connection or thread it still keeps
// the limit, on the committing thread alone.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "core/database.h"

namespace pindor {

// Ends a pass: copies what the log holds into the database file and, when no reader still
// uses the log, empties it so the file does not stay large. Never waits: a passive
// checkpoint first, then the truncating one with the busy timeout at 0 for that call alone,
// because a truncating checkpoint waits out the whole timeout for any open read snapshot (a
// search, the MCP server) and keeps every writer out meanwhile. With a reader open the log
// stays as long as it is and is reused from its start once the readers have moved on.
void checkpoint_after_pass(Database& db);

class PassCheckpointer {
 public:
  // Log size, in pages, at which the committing thread checkpoints itself.
  static constexpr int kLimitPages = 32768;
  // Growth of the log, in pages, after which the background thread is asked to copy.
  static constexpr int kBackgroundStepPages = 4096;

  PassCheckpointer(Database& db, const std::filesystem::path& db_path);
  ~PassCheckpointer();

  PassCheckpointer(const PassCheckpointer&) = delete;
  PassCheckpointer& operator=(const PassCheckpointer&) = delete;

 private:
  static int on_commit(void* self, sqlite3* db, const char* schema, int pages);
  void after_commit(sqlite3* db, int pages);
  void run_background();

  Database& db_;
  std::optional<Database> background_db_;
  std::thread thread_;
  int signaled_at_ = 0;  // log size when the background thread was last asked; writer only

  std::mutex mu_;
  std::condition_variable wake_;
  bool requested_ = false;  // guarded by mu_
  bool stopping_ = false;   // guarded by mu_
};

}  // namespace pindor
