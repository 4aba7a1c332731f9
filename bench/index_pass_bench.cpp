// Times index passes over a real folder tree against their anchors.
//
// usage: index_pass_bench TREE DATABASE
//
// Prints, in one run: a `find TREE -printf '%s %T@\n'` stat walk; a first pass of TREE into
// an empty DATABASE and an unchanged re-pass, each with its peak resident memory; and the
// SQLite floor for the same rows (inserted into the schema without its full-text triggers,
// then one FTS5 'rebuild'), written to DATABASE.floor.
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/file_database.h"
#include "core/file_upsert.h"
#include "index/indexer.h"

namespace fs = std::filesystem;
using pindor::Database;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Peak resident set since the last reset_peak_rss(), in MiB.
double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void reset_peak_rss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

void remove_database(const fs::path& db) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db.native() + suffix);
}

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "index_pass_bench: %s\n", message.c_str());
  std::exit(1);
}

Database open_fresh(const fs::path& path) {
  remove_database(path);
  auto db = pindor::open_connection(path);
  if (!db) die(db.error());
  if (auto s = pindor::initialize_db(*db); !s) die(s.error());
  return std::move(*db);
}

double time_find(const fs::path& tree) {
  const std::string command = "find '" + tree.native() + "' -printf '%s %T@\\n' > /dev/null 2>&1";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) die("find failed");
  return seconds_since(start);
}

struct PassFigures {
  double seconds;
  double peak_mib;
  uint64_t files;
  size_t errors;
};

PassFigures time_pass(const fs::path& db_path) {
  reset_peak_rss();
  pindor::Indexer indexer(db_path, nullptr);
  const auto start = Clock::now();
  indexer.reindex();
  if (!indexer.wait_until_idle(std::chrono::hours(1))) die("pass did not finish");
  const double elapsed = seconds_since(start);
  const auto status = indexer.status();
  for (const auto& e : status.errors) std::fprintf(stderr, "  pass error: %s\n", e.c_str());
  return {elapsed, peak_rss_mib(), status.checked_files, status.errors.size()};
}

struct FloorFigures {
  double rows_seconds;
  double rebuild_seconds;
};

// The same rows written the cheapest way SQLite allows: one transaction of plain inserts
// into the schema without the full-text triggers, then the full-text index built at once.
FloorFigures time_floor(Database& indexed, const fs::path& floor_path) {
  std::vector<pindor::FileRow> rows;
  auto read = indexed.prepare(
      "SELECT path, name, extension, size_bytes, created_at, modified_at, indexed_at, "
      "source_root, search_tokens FROM files ORDER BY id");
  if (!read) die(read.error());
  while (true) {
    auto more = read->step();
    if (!more) die(more.error());
    if (!*more) break;
    pindor::FileRow row;
    row.path = read->column_text(0);
    row.name = read->column_text(1);
    row.extension = read->column_text(2);
    row.size_bytes = read->column_int64(3);
    row.created_at = read->column_optional_int64(4);
    row.modified_at = read->column_optional_int64(5);
    row.indexed_at = read->column_int64(6);
    row.source_root = read->column_text(7);
    row.search_tokens = read->column_text(8);
    rows.push_back(std::move(row));
  }

  Database db = open_fresh(floor_path);
  if (auto s = db.exec("DROP TRIGGER files_fts_insert; DROP TRIGGER files_fts_delete; "
                       "DROP TRIGGER files_fts_update");
      !s) {
    die(s.error());
  }
  auto start = Clock::now();
  if (auto s = db.exec("BEGIN"); !s) die(s.error());
  for (const auto& row : rows) {
    if (auto s = pindor::write_file_row(db, row); !s) die(s.error());
  }
  if (auto s = db.exec("COMMIT"); !s) die(s.error());
  const double rows_seconds = seconds_since(start);
  start = Clock::now();
  if (auto s = db.exec("INSERT INTO files_fts(files_fts) VALUES ('rebuild')"); !s) {
    die(s.error());
  }
  return {rows_seconds, seconds_since(start)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TREE DATABASE\n", argv[0]);
    return 2;
  }
  const fs::path tree = fs::canonical(argv[1]);
  const fs::path db_path = fs::absolute(argv[2]);

  time_find(tree);  // warms the inode and dentry caches for everything that follows
  const double find_seconds = time_find(tree);

  {
    Database db = open_fresh(db_path);
    auto stmt = db.prepare("INSERT INTO scan_roots (path, added_at) VALUES (?1, 1)");
    if (!stmt) die(stmt.error());
    stmt->bind(1, std::string_view(tree.native()));
    if (auto s = stmt->run(); !s) die(s.error());
  }
  const PassFigures first = time_pass(db_path);
  const PassFigures again = time_pass(db_path);

  auto indexed = pindor::open_connection(db_path);
  if (!indexed) die(indexed.error());
  const FloorFigures floor = time_floor(*indexed, db_path.native() + ".floor");
  const double floor_seconds = floor.rows_seconds + floor.rebuild_seconds;

  std::printf("tree: %s (%llu files)\n", tree.c_str(),
              static_cast<unsigned long long>(first.files));
  std::printf("find stat walk:      %7.3f s\n", find_seconds);
  std::printf("first pass:          %7.3f s   peak RSS %6.1f MiB   errors %zu\n", first.seconds,
              first.peak_mib, first.errors);
  std::printf("unchanged re-pass:   %7.3f s   peak RSS %6.1f MiB   errors %zu\n", again.seconds,
              again.peak_mib, again.errors);
  std::printf("sqlite floor:        %7.3f s   (rows %.3f s + fts rebuild %.3f s)\n", floor_seconds,
              floor.rows_seconds, floor.rebuild_seconds);
  std::printf("first pass / floor:  %7.2f   (goal <= 1.6)\n", first.seconds / floor_seconds);
  std::printf("re-pass / find:      %7.2f   (goal <= 1.5)\n", again.seconds / find_seconds);
  return 0;
}
