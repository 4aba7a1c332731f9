// What the benchmarks share about the tree make_bench_tree writes: its everyday words, and
// indexing it into a fresh database as the application does when a folder is added.
#pragma once

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "core/file_database.h"
#include "core/shared_database.h"
#include "index/indexer.h"
#include "index/scan_roots.h"

namespace bench {

// The words make_bench_tree builds names from, which the search benchmarks type.
inline constexpr std::array kWords = {
    "report",   "budget",   "minutes",  "invoice",   "draft",   "notes",   "meeting",
    "proposal", "estimate", "summary",  "contract",  "letter",  "receipt", "plan",
    "schedule", "agenda",   "drainage", "garden",    "holiday", "tax",     "insurance",
    "lease",    "quote",    "survey",   "review",    "slides",  "photos",  "recipe",
    "travel",   "school",   "project",  "design",    "backup",  "scan",    "statement",
    "payroll",  "roadmap",  "feedback", "interview", "workshop"};

// Indexes `tree` as the one scan root of a new database at `db_path` and prints how long it
// took; the reason when it could not.
inline std::optional<std::string> index_tree(const std::filesystem::path& db_path,
                                             const std::filesystem::path& tree) {
  std::filesystem::create_directories(db_path.parent_path());
  auto db = pindor::open_connection(db_path);
  if (!db) return "open: " + db.error();
  if (auto ready = pindor::initialize_db(*db); !ready) return "initialise: " + ready.error();
  pindor::SharedDatabase shared(std::move(*db), db_path);
  pindor::Indexer indexer(db_path, [](const std::string&, const nlohmann::json&) {});
  const auto start = std::chrono::steady_clock::now();
  if (auto added = pindor::add_scan_root(tree.string(), shared, indexer); !added) {
    return "add " + tree.string() + ": " + added.error();
  }
  if (!indexer.wait_until_idle(std::chrono::minutes(30))) return "the index pass did not finish";
  std::printf("indexed %s in %.1f s\n", tree.c_str(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return std::nullopt;
}

}  // namespace bench
