// Times list_organization_actions over a large journal, without and with the index on the
// file rows' action_id.
//
// usage: journal_bench [FILE_ROWS]  (default 1,000,000, spread over 10,000 entries)
//
// The journal is written into a fresh database in a temp folder; each figure is the best of
// three runs.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/file_database.h"
#include "core/shared_database.h"
#include "organize/organization_journal.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "journal_bench: %s\n", message.c_str());
  std::exit(1);
}

// Returns the fastest of three listings, timing the call alone. It stops the bench if a listing
// fails or returns anything but 30 entries out of the 10,000 written.
double best_listing_seconds(pindor::SharedDatabase& shared) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    auto list = pindor::list_organization_actions(shared);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    if (!list) die(list.error());
    if (list->size() != 30) die("expected 30 entries");
    best = std::min(best, s);
  }
  return best;
}

// Holds the shared connection's lock for the one statement.
void exec(pindor::SharedDatabase& shared, const std::string& sql) {
  auto db = shared.lock();
  if (auto s = db->exec(sql); !s) die(s.error());
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  const long entries = 10'000;
  // The process id in the folder name keeps separate runs from sharing a database.
  const fs::path folder = fs::temp_directory_path() / ("journal_bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string path = (folder / "pindor.sqlite").string();
  auto db = pindor::open_connection(path);
  if (!db) die(db.error());
  if (auto s = pindor::initialize_db(*db); !s) die(s.error());
  pindor::SharedDatabase shared(std::move(*db), path);

  // A recursive count from 1 to entries inserts that many entries, each with a distinct,
  // increasing created_at.
  exec(shared, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                   std::to_string(entries) +
                   ") INSERT INTO organization_actions (action_type, title, created_at) "
                   "SELECT 'move', 'Entry ' || i, 1700000000 + i FROM n");
  // Numbers the rows 0 to rows-1 and spreads them evenly with 1 + i % entries. The default
  // 1,000,000 rows give each of the 10,000 entries 100 rows, assuming the fresh table gave the
  // entries ids 1 to 10,000.
  exec(shared, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                   std::to_string(rows - 1) +
                   ") INSERT INTO organization_action_files (action_id, original_path, new_path) "
                   "SELECT 1 + i % " +
                   std::to_string(entries) +
                   ", '/home/u/Documents/project/file-' || i || '.pdf', "
                   "'/home/u/Documents/archive/file-' || i || '.pdf' FROM n");
  // Gathers statistics, so the planner sees the table's real size in both timings.
  exec(shared, "ANALYZE");

  // The same index is dropped for the first timing and recreated on (action_id, id) for the
  // second.
  exec(shared, "DROP INDEX idx_action_files_action");
  const double without = best_listing_seconds(shared);
  exec(shared, "CREATE INDEX idx_action_files_action ON organization_action_files(action_id, id)");
  const double with = best_listing_seconds(shared);

  std::printf("list_organization_actions, %ld file rows in %ld entries:\n", rows, entries);
  std::printf("  without idx_action_files_action: %.3f s\n", without);
  std::printf("  with idx_action_files_action:    %.6f s\n", with);
  fs::remove_all(folder);
  return 0;
}
