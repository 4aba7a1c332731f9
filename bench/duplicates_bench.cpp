// Times the duplicate search against jdupes on the same tree, and BLAKE3 against b3sum.
//
// usage: duplicates_bench TREE DATABASE [BIG_FILE]
//
// TREE is made with `make_bench_tree TREE` (5% duplicates, 0.5% large). The bench indexes it
// into DATABASE with one index pass (unless DATABASE already holds TREE), then in one run:
// `jdupes -r -X size+=:32k TREE` (the files of 32 KiB and more that the search considers)
// and duplicates::find, each the best of three warm runs, with a check that both found the
// same groups; and the hash of one 1 GiB file (BIG_FILE, made when missing) by the search's
// own content hashing beside `b3sum` with its default threads and with one thread.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/file_database.h"
#include "index/indexer.h"
#include "organize/duplicate_finder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Group = std::set<std::string>;

namespace {

// Each timing is the shortest of this many runs, taken by best_of.
constexpr int kRuns = 3;
// make_big_file writes exactly this many bytes (1 GiB), and the throughput figures divide by it.
constexpr uint64_t kBigFileBytes = 1ull << 30;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Exits with status 1, the same status main returns when the duplicate groups differ.
[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "duplicates_bench: %s\n", message.c_str());
  std::exit(1);
}

// Single quotes keep spaces and other shell characters in the path from splitting the popen and
// system commands.
std::string quoted(const fs::path& path) { return "'" + path.native() + "'"; }

// Runs a shell command, returning its standard output.
std::string capture(const std::string& command) {
  // popen captures only standard output; the command's standard error still goes to the terminal.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) die("cannot run " + command);
  std::string out;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // pclose reports the command's exit status, so a command that exits nonzero ends the bench even
  // when it printed output.
  if (::pclose(pipe) != 0) die("failed: " + command);
  return out;
}

// Counts the rows whose source_root is the tree's path. A missing, unopenable or unqueryable
// database gives 0, which makes main index afresh.
uint64_t indexed_files(const fs::path& db_path, const fs::path& tree) {
  if (!fs::exists(db_path)) return 0;
  auto db = pindor::open_connection(db_path);
  if (!db) return 0;
  auto stmt = db->prepare("SELECT COUNT(*) FROM files WHERE source_root = ?1");
  if (!stmt) return 0;
  stmt->bind(1, std::string_view(tree.native()));
  auto row = stmt->step();
  // The step succeeded and yielded a row only when both row.ok() and *row hold; otherwise the
  // count is taken as 0.
  return row.ok() && *row ? static_cast<uint64_t>(stmt->column_int64(0)) : 0;
}

void index_tree(const fs::path& tree, const fs::path& db_path) {
  // Removes the database together with its WAL and shared-memory files, so the pass starts from an
  // empty schema with no earlier database or journal left beside it.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db_path.native() + suffix);
  {
    // This connection lives only inside the braces and closes before the Indexer opens the same
    // path.
    auto db = pindor::open_connection(db_path);
    if (!db) die(db.error());
    if (auto s = pindor::initialize_db(*db); !s) die(s.error());
    // The scan root is inserted directly, with a fixed added_at, rather than through the code that
    // adds a folder.
    auto stmt = db->prepare("INSERT INTO scan_roots (path, added_at) VALUES (?1, 1)");
    if (!stmt) die(stmt.error());
    stmt->bind(1, std::string_view(tree.native()));
    if (auto s = stmt->run(); !s) die(s.error());
  }
  pindor::Indexer indexer(db_path, nullptr);
  const auto start = Clock::now();
  // reindex starts a pass over the database's scan roots. wait_until_idle returns false if the
  // pass is still running after an hour.
  indexer.reindex();
  if (!indexer.wait_until_idle(std::chrono::hours(1))) die("index pass did not finish");
  std::printf("indexed %llu files in %.1f s\n",
              static_cast<unsigned long long>(indexer.status().checked_files),
              seconds_since(start));
}

// jdupes prints each set as its paths one per line, sets separated by an empty line.
std::set<Group> parse_jdupes(const std::string& output) {
  std::set<Group> groups;
  Group current;
  size_t start = 0;
  // The `<=` visits the text after the last newline too. For "a\nb\n\nc\n" the lines are a, b, "",
  // c, "", which gives the groups {a,b} and {c}; {c} is then dropped because it has only one path.
  while (start <= output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    if (line.empty()) {
      if (current.size() > 1) groups.insert(current);
      current.clear();
    } else {
      current.insert(line);
    }
    start = end + 1;
  }
  // Flushes the last set when the output does not end with an empty line.
  if (current.size() > 1) groups.insert(current);
  return groups;
}

// Turns each group into a set of paths, so that groups and files compare with jdupes regardless of
// order.
std::set<Group> as_sets(const std::vector<pindor::duplicates::DuplicateGroup>& found) {
  std::set<Group> groups;
  for (const auto& g : found) {
    Group paths;
    for (const auto& f : g.files) paths.insert(f.path);
    groups.insert(paths);
  }
  return groups;
}

void make_big_file(const fs::path& path) {
  // A file already present at the exact size is reused without checking its contents.
  if (fs::exists(path) && fs::file_size(path) == kBigFileBytes) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The fixed seed gives the same bytes on every run. Each block is 2^17 words of 8 bytes, or 1
  // MiB, so the file takes 1024 blocks.
  std::mt19937_64 gen(42);
  std::vector<uint64_t> block(1 << 17);
  for (uint64_t written = 0; written < kBigFileBytes; written += block.size() * 8) {
    for (auto& w : block) w = gen();
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(block.size() * 8));
  }
  if (!out) die("cannot write " + path.native());
}

template <typename F>
double best_of(F&& run) {
  // Starts above any real time, so the first run always sets the best.
  double best = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s TREE DATABASE [BIG_FILE]\n", argv[0]);
    return 2;
  }
  // canonical throws if TREE does not exist. It also gives one stable spelling of the path, shared
  // by source_root in the database and the paths jdupes prints.
  const fs::path tree = fs::canonical(argv[1]);
  const fs::path db_path = fs::absolute(argv[2]);
  const fs::path big_file = argc == 4 ? fs::path(argv[3]) : fs::path("/tmp/pindor-bench-1g.bin");
  if (std::system("jdupes -v >/dev/null 2>&1") != 0) die("jdupes is not installed");
  if (std::system("b3sum --version >/dev/null 2>&1") != 0) die("b3sum is not installed");

  // The tree is indexed only when DATABASE holds no rows for it; an existing index is reused as it
  // stands.
  if (indexed_files(db_path, tree) == 0) index_tree(tree, db_path);
  std::printf("tree: %s (%llu indexed files)\n", tree.c_str(),
              static_cast<unsigned long long>(indexed_files(db_path, tree)));

  // -q silences progress output. -X size+=:32k leaves out files under 32 KiB, so jdupes looks at
  // the same files as the search.
  const std::string jdupes = "jdupes -q -r -X size+=:32k " + quoted(tree);
  // This untimed run also fills the page cache before the search's own timed runs.
  std::string jdupes_output = capture(jdupes);  // warms the page cache for both
  const double jdupes_seconds = best_of([&] { jdupes_output = capture(jdupes); });

  std::vector<pindor::duplicates::DuplicateGroup> found;
  const double find_seconds = best_of([&] {
    auto r = pindor::duplicates::find(db_path, 1'000'000);
    if (!r) die(r.error());
    found = std::move(*r);
  });

  const auto expected = parse_jdupes(jdupes_output);
  const auto ours = as_sets(found);
  uint64_t wasted = 0;
  for (const auto& g : found) wasted += static_cast<uint64_t>(g.wasted_bytes);
  std::printf("jdupes:              %7.3f s   %zu groups\n", jdupes_seconds, expected.size());
  std::printf("duplicates::find:    %7.3f s   %zu groups, %.1f MiB wasted\n", find_seconds,
              ours.size(), static_cast<double>(wasted) / (1 << 20));
  std::printf("find / jdupes:       %7.2f   (goal <= 0.5)   same groups: %s\n",
              find_seconds / jdupes_seconds, ours == expected ? "yes" : "NO");
  // Counts the groups each side lacks. For example, one group split in two on one side shows as 2
  // only in ours and 1 only in jdupes.
  if (ours != expected) {
    size_t only_ours = 0, only_jdupes = 0;
    for (const auto& g : ours) only_ours += !expected.count(g);
    for (const auto& g : expected) only_jdupes += !ours.count(g);
    std::printf("  groups only in ours: %zu, only in jdupes: %zu\n", only_ours, only_jdupes);
  }

  make_big_file(big_file);
  std::optional<pindor::duplicates::Hash> hash;
  // This untimed hash warms the page cache for the big file.
  hash = pindor::duplicates::content_hash(big_file);  // warm
  const double ours_hash = best_of([&] { hash = pindor::duplicates::content_hash(big_file); });
  std::string b3sum_line;
  const double b3sum_default =
      best_of([&] { b3sum_line = capture("b3sum --no-names " + quoted(big_file)); });
  const double b3sum_single =
      best_of([&] { capture("b3sum --no-names --num-threads 1 " + quoted(big_file)); });
  std::string hex;
  for (uint8_t b : hash.value_or(pindor::duplicates::Hash{})) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  const double gib = static_cast<double>(kBigFileBytes) / (1ull << 30);
  std::printf("BLAKE3 1 GiB, ours:  %7.3f s   %6.2f GiB/s   hash %s b3sum\n", ours_hash,
              gib / ours_hash, b3sum_line.rfind(hex, 0) == 0 ? "equals" : "DIFFERS FROM");
  std::printf("b3sum (default):     %7.3f s   %6.2f GiB/s\n", b3sum_default, gib / b3sum_default);
  std::printf("b3sum --num-threads 1: %5.3f s   %6.2f GiB/s\n", b3sum_single, gib / b3sum_single);
  // Ratios are b3sum time over ours, so values above 1 mean ours was faster; for example, 0.50 s
  // for b3sum against 0.45 s for ours gives 1.11.
  std::printf("ours / b3sum:        %7.2f (default)   %5.2f (one thread)   (goal >= 0.9)\n",
              b3sum_default / ours_hash, b3sum_single / ours_hash);
  // Only a group mismatch changes the exit status; a differing hash is only printed.
  return ours == expected ? 0 : 1;
}
