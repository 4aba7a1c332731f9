// Times file search and folder search against their anchors.
//
// usage: search_bench TREE DB200K DB1M [--runs N] [--skip-1m] [--mapped]
//
// DB200K is the index of TREE (`make_bench_tree TREE`, 200,000 files) as the indexer's bench
// writes it; when the file is missing the bench fills it by walking TREE through the
// file-record upsert. DB1M is filled by the bench itself, when it holds fewer than 1,000,000
// rows: every file of TREE is recorded under five made-up roots through the upsert's row
// writer, with modification times spread over three years so that rough times narrow.
//
// For each database and each of five queries it prints p50 and p95 of search_files_in and
// of folder_search::find_folders, and for the 200K tree those of `plocate -i` over the same
// tree (its database made with `updatedb -l 0 -U TREE -o ...`). Both databases are opened
// through initialize_db, so they carry the schema the application makes, recency index
// included. Two queries of many words (one word 10,000 times; 4,000 distinct words that match
// nothing) run once each in a child process, which reports its time and peak memory. With --mapped
// the 1M queries run once more on a connection that sorts in memory and reads through a memory
// mapping (settings the application's connections do not make).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/file_database.h"
#include "core/file_upsert.h"
#include "core/now.h"
#include "platform/file_metadata.h"
#include "search/file_search.h"
#include "search/folder_search.h"
#include "search/recent_files.h"

extern char** environ;

namespace fs = std::filesystem;
using pindor::Database;
using pindor::SearchRequest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int64_t kMillionRows = 1'000'000;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "search_bench: %s\n", message.c_str());
  std::exit(1);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
  double p50 = 0;
  double p95 = 0;
};

Figures percentiles(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) {
    const size_t i = static_cast<size_t>(q * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(i, samples.size() - 1)];
  };
  return {at(0.50), at(0.95)};
}

Figures time_runs(int runs, const std::function<void()>& body) {
  body();  // warm the page cache and the statement path
  body();
  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    samples.push_back(ms_since(start));
  }
  return percentiles(samples);
}

Database open_db(const fs::path& path) {
  auto db = pindor::open_connection(path);
  if (!db) die(db.error());
  if (auto s = pindor::initialize_db(*db); !s) die(s.error());
  return std::move(*db);
}

int64_t row_count(Database& db) {
  auto stmt = db.prepare("SELECT COUNT(*) FROM files");
  if (!stmt || !stmt->step().value_or(false)) die("cannot count rows");
  return stmt->column_int64(0);
}

std::vector<fs::path> list_files(const fs::path& tree) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(tree, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void exec_or_die(Database& db, const char* sql) {
  if (auto s = db.exec(sql); !s) die(s.error());
}

// Lists `root` as a scan root: reads leave out the rows of folders that are none.
void add_root(Database& db, const std::string& root) {
  auto stmt = db.prepare("INSERT OR IGNORE INTO scan_roots (path, added_at) VALUES (?1, ?2)");
  if (!stmt) die(stmt.error());
  stmt->bind(1, std::string_view(root)).bind(2, pindor::now_ts());
  if (auto s = stmt->run(); !s) die(s.error());
}

// The fallback for a missing indexer database: every file of the tree through the upsert.
void fill_from_tree(Database& db, const fs::path& tree, const std::vector<fs::path>& files) {
  const std::string root = fs::canonical(tree).string();
  add_root(db, root);
  exec_or_die(db, "BEGIN");
  size_t n = 0;
  for (const auto& f : files) {
    if (auto s = pindor::upsert_file_record(db, f, root); !s) die(s.error());
    if (++n % 10'000 == 0) {
      exec_or_die(db, "COMMIT");
      exec_or_die(db, "BEGIN");
    }
  }
  exec_or_die(db, "COMMIT");
}

// The made-up roots of the 1,000,000 rows, listed as scan roots (a database filled before
// they were listed gets them at its next run).
void add_million_roots(Database& db) {
  exec_or_die(db,
              "INSERT OR IGNORE INTO scan_roots (path, added_at) SELECT DISTINCT source_root, 1 "
              "FROM files WHERE source_root LIKE '/bench/home%'");
}

// 1,000,000 rows: the tree's files under five made-up roots, times spread over three years.
void fill_million(Database& db, const fs::path& tree, const std::vector<fs::path>& files) {
  if (files.empty()) die("the tree holds no files");
  const std::string tree_text = fs::canonical(tree).string();
  const int64_t now = pindor::now_ts();
  constexpr int64_t kSpread = 3 * 365 * 86'400;
  exec_or_die(db, "BEGIN");
  uint64_t state = 0x9e3779b97f4a7c15ull;
  for (int64_t i = 0; i < kMillionRows; ++i) {
    const size_t copy = static_cast<size_t>(i) / files.size();
    const fs::path& real = files[static_cast<size_t>(i) % files.size()];
    const std::string root = "/bench/home" + std::to_string(copy);
    const fs::path path = root + real.string().substr(tree_text.size());
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    pindor::platform::FileMetadata meta{};
    meta.size_bytes = static_cast<int64_t>((state >> 33) % 2048);
    meta.modified_time = now - static_cast<int64_t>((state >> 17) % kSpread);
    meta.birth_time = *meta.modified_time;
    const auto row = pindor::make_file_row(path, meta, root, now);
    if (auto s = pindor::write_file_row(db, row); !s) die(s.error());
    if ((i + 1) % 20'000 == 0) {
      exec_or_die(db, "COMMIT");
      exec_or_die(db, "BEGIN");
    }
  }
  exec_or_die(db, "COMMIT");
}

struct Query {
  const char* label;
  SearchRequest request;
  std::vector<std::string> plocate_words;  // empty: plocate has no such query
};

std::vector<Query> queries() {
  SearchRequest common;
  common.keywords = "report";
  SearchRequest two;
  two.keywords = "budget notes";
  SearchRequest narrowed;
  narrowed.keywords = "report";
  narrowed.extension = "pdf";
  narrowed.rough_time = "last month";
  SearchRequest none;
  SearchRequest nothing;
  nothing.keywords = "zqxjvw";
  return {
      {"\"report\"", common, {"report"}},
      {"\"budget notes\"", two, {"budget", "notes"}},
      {"\"report\" .pdf last month", narrowed, {"report"}},
      {"no words (recency)", none, {}},
      {"\"zqxjvw\" (no match)", nothing, {"zqxjvw"}},
  };
}

// One `plocate -i` run with its output thrown away, the way a user's shell would run it.
void run_plocate(const fs::path& db, const std::vector<std::string>& words) {
  std::vector<std::string> args = {"plocate", "-i", "-d", db.string()};
  args.insert(args.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "plocate", &actions, nullptr, argv.data(), environ) != 0) {
    die("cannot run plocate");
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
}

bool have_plocate() { return std::system("command -v plocate >/dev/null 2>&1") == 0; }

void print_header(const char* title) {
  std::printf("\n%s\n", title);
  std::printf("%-28s %8s %21s %21s %21s\n", "query", "results", "search_files p50/p95",
              "find_folders p50/p95", "plocate -i p50/p95");
}

void run_queries(Database& db, int runs, const fs::path* plocate_db) {
  for (const auto& q : queries()) {
    size_t results = 0;
    const Figures files = time_runs(runs, [&] {
      auto r = pindor::search_files_in(db, q.request);
      if (!r) die(r.error());
      results = r->size();
    });
    const Figures folders = time_runs(runs, [&] {
      auto r = pindor::folder_search::find_folders(db, q.request);
      if (!r) die(r.error());
    });
    char plocate[32] = "-";
    if (plocate_db && !q.plocate_words.empty()) {
      const Figures p = time_runs(runs, [&] { run_plocate(*plocate_db, q.plocate_words); });
      std::snprintf(plocate, sizeof plocate, "%.1f / %.1f ms", p.p50, p.p95);
    }
    std::printf("%-28s %8zu %8.1f / %7.1f ms %8.1f / %7.1f ms %21s\n", q.label, results, files.p50,
                files.p95, folders.p50, folders.p95, plocate);
  }
  const Figures recent = time_runs(runs, [&] {
    auto r = pindor::load_recent_files(db, 100, std::nullopt);
    if (!r) die(r.error());
  });
  std::printf("%-28s %8d %8.1f / %7.1f ms\n", "recent files (limit 100)", 100, recent.p50,
              recent.p95);
}

// The resident memory of this process, in KiB.
long resident_kib() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs `body` once in a child with a connection of its own; prints its time and how far its
// peak resident memory rose above what it started with.
void run_in_child(const char* label, const fs::path& db_path,
                  const std::function<size_t(Database&)>& body) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) die("cannot fork");
  if (child == 0) {
    Database db = open_db(db_path);
    const long start_kib = resident_kib();
    const auto start = Clock::now();
    const size_t results = body(db);
    const double ms = ms_since(start);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-46s %8zu %10.1f ms %8.1f MB\n", label, results, ms,
                static_cast<double>(usage.ru_maxrss - start_kib) / 1024);
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(std::string("child failed: ") + label);
}

// Queries whose work once grew with every word typed, repeats included.
void run_many_word_queries(const fs::path& db_path) {
  SearchRequest once;
  once.keywords = "report";
  SearchRequest repeated;
  repeated.keywords.emplace();
  for (int i = 0; i < 10'000; ++i) *repeated.keywords += "report ";
  SearchRequest distinct;
  distinct.keywords.emplace();
  for (int i = 0; i < 4'000; ++i) *distinct.keywords += "zqx" + std::to_string(i) + " ";
  std::printf("\n%-46s %8s %13s %11s\n", "many words, run once", "results", "time", "peak rise");
  const struct {
    const char* label;
    const SearchRequest& request;
  } cases[] = {{"\"report\" once", once},
               {"\"report\" x 10,000", repeated},
               {"4,000 distinct words (no match)", distinct}};
  for (const auto& c : cases) {
    run_in_child((std::string("search_files ") + c.label).c_str(), db_path, [&](Database& db) {
      auto r = pindor::search_files_in(db, c.request);
      if (!r) die(r.error());
      return r->size();
    });
    run_in_child((std::string("find_folders ") + c.label).c_str(), db_path, [&](Database& db) {
      auto r = pindor::folder_search::find_folders(db, c.request);
      if (!r) die(r.error());
      return r->size();
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures appear as they are measured
  if (argc < 4) die("usage: search_bench TREE DB200K DB1M [--runs N] [--skip-1m] [--mapped]");
  const fs::path tree = argv[1];
  const fs::path db200 = argv[2];
  const fs::path db1m = argv[3];
  int runs = 30;
  bool skip_million = false;
  bool mapped = false;
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    if (arg == "--skip-1m") skip_million = true;
    if (arg == "--mapped") mapped = true;
  }
  if (!fs::is_directory(tree)) die("not a folder: " + tree.string());
  std::vector<fs::path> files;

  if (!fs::exists(db200)) {
    std::printf("%s is missing: filling it from the tree through the upsert\n", db200.c_str());
    files = list_files(tree);
    Database db = open_db(db200);
    fill_from_tree(db, tree, files);
  }
  fs::path plocate_db;
  const bool plocate = have_plocate();
  if (plocate) {
    plocate_db = db200.string() + ".plocate.db";
    const std::string command =
        "updatedb -l 0 -U '" + tree.string() + "' -o '" + plocate_db.string() + "'";
    if (std::system(command.c_str()) != 0) die("updatedb failed");
  }
  {
    Database db = open_db(db200);
    char title[128];
    std::snprintf(title, sizeof title, "%lld rows (%s), %d runs per figure",
                  static_cast<long long>(row_count(db)), db200.c_str(), runs);
    print_header(title);
    run_queries(db, runs, plocate ? &plocate_db : nullptr);
  }
  run_many_word_queries(db200);

  if (!skip_million) {
    Database db = open_db(db1m);
    if (row_count(db) < kMillionRows) {
      if (files.empty()) files = list_files(tree);
      const auto start = Clock::now();
      fill_million(db, tree, files);
      std::printf("\nfilled %s with 1,000,000 rows in %.0f s\n", db1m.c_str(),
                  ms_since(start) / 1000);
    }
    add_million_roots(db);
    char title[128];
    std::snprintf(title, sizeof title, "%lld rows (%s), schema as initialize_db makes it",
                  static_cast<long long>(row_count(db)), db1m.c_str());
    print_header(title);
    run_queries(db, runs, nullptr);
    run_many_word_queries(db1m);
    if (mapped) {
      // Connection settings outside the schema: sorts in memory and reads through a mapping
      // rather than a 2 MiB page cache.
      exec_or_die(db, "PRAGMA temp_store = MEMORY");
      exec_or_die(db, "PRAGMA mmap_size = 1073741824");
      print_header("the same, and the connection with temp_store = MEMORY, mmap_size = 1 GiB");
      run_queries(db, runs, nullptr);
    }
  }
  return 0;
}
