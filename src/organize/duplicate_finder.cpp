#include "organize/duplicate_finder.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/file_database.h"
#include "core/transaction.h"
#include "index/visible_rows.h"
#include "platform/file_hash.h"

namespace pindor::duplicates {
namespace {

constexpr unsigned kMaxWorkers = 8;

struct HashKey {
  size_t operator()(const Hash& h) const {
    size_t v;
    std::memcpy(&v, h.data(), sizeof v);  // the hash is uniform already
    return v;
  }
};

// What one stage learned of one file.
struct Probe {
  std::optional<Hash> hash;
  uint64_t device = 0;
  uint64_t inode = 0;
  // The sample of a file no longer than one sample already is its whole content.
  bool whole = false;
};

Probe probe_of(const std::optional<platform::HashedFile>& hashed) {
  Probe probe;
  if (!hashed) return probe;
  probe.hash = hashed->hash;
  probe.device = hashed->device;
  probe.inode = hashed->inode;
  probe.whole = hashed->whole;
  return probe;
}

Probe probe_sample(const std::string& path, int64_t expected_size) {
  return probe_of(platform::hash_file_sample(path, expected_size, kSampleLength, kTailThreshold));
}

Probe probe_content(const std::string& path) { return probe_of(platform::hash_file(path)); }

// Runs `work(i)` for i in [0, count) on a few threads of this call's own, biggest jobs first
// when the caller orders them so.
template <typename Work>
void run_parallel(size_t count, const Work& work) {
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const size_t workers = std::min<size_t>({count, hardware, kMaxWorkers});
  if (workers <= 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<size_t> next{0};
  auto loop = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) work(i);
  };
  std::vector<std::thread> threads;
  threads.reserve(workers - 1);
  for (size_t t = 1; t < workers; ++t) threads.emplace_back(loop);
  loop();
  for (auto& t : threads) t.join();
}

struct Candidate {
  FileRecord record;
  Probe probe;
};

// Regroups by probe hash; keeps groups of two or more, in first-appearance order.
std::vector<std::vector<Candidate>> split_candidates(std::vector<Candidate> items) {
  std::unordered_map<Hash, size_t, HashKey> index;
  std::vector<std::vector<Candidate>> groups;
  for (auto& item : items) {
    if (!item.probe.hash) continue;
    auto [it, added] = index.try_emplace(*item.probe.hash, groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(std::move(item));
  }
  std::erase_if(groups, [](const auto& g) { return g.size() < 2; });
  return groups;
}

bool newer_first(const Candidate& a, const Candidate& b) {
  const auto& x = a.record;
  const auto& y = b.record;
  if (x.modified_at.has_value() != y.modified_at.has_value()) return x.modified_at.has_value();
  if (x.modified_at && *x.modified_at != *y.modified_at) return *x.modified_at > *y.modified_at;
  return x.path < y.path;
}

// The rows of the repeated sizes, among the rows that reads show (index/visible_rows.h): the
// rows left of a removed folder neither form a size group nor join one.
Result<std::map<int64_t, std::vector<FileRecord>>> load_same_sized(Database& db) {
  ReadSnapshot snapshot(db);
  auto visible = VisibleRows::read(db);
  if (!visible) return visible.take_error();
  const std::string shown = visible->sql_condition(3);
  auto stmt = db.prepare(fmt::format(
      "SELECT {} FROM files WHERE size_bytes IN (SELECT size_bytes FROM files WHERE size_bytes "
      ">= ?1 AND {} GROUP BY size_bytes HAVING COUNT(*) > 1 ORDER BY size_bytes * (COUNT(*) - 1) "
      "DESC LIMIT ?2) AND {} ORDER BY size_bytes DESC",
      kFileRecordColumns, shown, shown));
  if (!stmt) return stmt.take_error();
  stmt->bind(1, kMinimumSize).bind(2, kSizeGroupLimit);
  visible->bind(*stmt, 3);
  std::map<int64_t, std::vector<FileRecord>> by_size;
  for (;;) {
    auto row = stmt->step();
    // A failing read would otherwise pass for a shorter list that looks complete.
    if (!row) return row.take_error();
    if (!*row) return by_size;
    auto record = row_to_file_record(*stmt);
    if (!record || !visible->show(*record)) continue;
    by_size[record->size_bytes].push_back(std::move(*record));
  }
}

}  // namespace

OrderedJson to_json(const DuplicateGroup& g) {
  OrderedJson j = OrderedJson::object();
  j["id"] = g.id;
  j["size_bytes"] = g.size_bytes;
  j["wasted_bytes"] = g.wasted_bytes;
  j["files"] = pindor::to_json(g.files);
  return j;
}

std::vector<std::vector<FileRecord>> split_by(
    std::vector<FileRecord> records,
    const std::function<std::optional<Hash>(const FileRecord&)>& key_of) {
  std::vector<Candidate> items;
  items.reserve(records.size());
  for (auto& r : records) {
    Candidate c{std::move(r), {}};
    c.probe.hash = key_of(c.record);
    items.push_back(std::move(c));
  }
  std::vector<std::vector<FileRecord>> out;
  for (auto& group : split_candidates(std::move(items))) {
    auto& records_out = out.emplace_back();
    for (auto& c : group) records_out.push_back(std::move(c.record));
  }
  return out;
}

std::optional<Hash> sample_hash(const std::string& path, int64_t expected_size) {
  return probe_sample(path, expected_size).hash;
}

std::optional<Hash> content_hash(const std::string& path) { return probe_content(path).hash; }

Result<std::vector<DuplicateGroup>> find(const std::filesystem::path& db_path, uint64_t limit) {
  std::map<int64_t, std::vector<FileRecord>> by_size;
  {
    auto db = open_connection(db_path);
    if (!db) return db.take_error();
    auto loaded = load_same_sized(*db);
    if (!loaded) return loaded.take_error();
    by_size = std::move(*loaded);
  }

  // Sample stage over every file of every repeated size at once, so the reads of all sizes
  // overlap on a few threads.
  std::vector<std::vector<Candidate>> sizes;
  for (auto& [size, records] : by_size) {
    if (records.size() < 2) continue;
    auto& list = sizes.emplace_back();
    for (auto& r : records) list.push_back({std::move(r), {}});
  }
  std::vector<Candidate*> jobs;
  for (auto& list : sizes) {
    for (auto& c : list) jobs.push_back(&c);
  }
  run_parallel(jobs.size(), [&](size_t i) {
    jobs[i]->probe = probe_sample(jobs[i]->record.path, jobs[i]->record.size_bytes);
  });

  std::vector<std::vector<Candidate>> samples;
  for (auto& list : sizes) {
    for (auto& group : split_candidates(std::move(list))) samples.push_back(std::move(group));
  }

  // Content stage: only files whose sample did not already cover the whole file are read
  // again, the largest first so that one big file does not finish last alone.
  jobs.clear();
  for (auto& group : samples) {
    for (auto& c : group) {
      if (!c.probe.whole) jobs.push_back(&c);
    }
  }
  std::stable_sort(jobs.begin(), jobs.end(), [](const Candidate* a, const Candidate* b) {
    return a->record.size_bytes > b->record.size_bytes;
  });
  run_parallel(jobs.size(),
               [&](size_t i) { jobs[i]->probe = probe_content(jobs[i]->record.path); });

  std::vector<DuplicateGroup> groups;
  for (auto& sample : samples) {
    for (auto& copies : split_candidates(std::move(sample))) {
      std::stable_sort(copies.begin(), copies.end(), newer_first);
      // Hard links and one inode seen through two indexed paths are one file: keep its first
      // path, so the space shown as wasted could really be freed.
      std::set<std::pair<uint64_t, uint64_t>> seen;
      DuplicateGroup group;
      for (auto& c : copies) {
        if (seen.insert({c.probe.device, c.probe.inode}).second) {
          group.files.push_back(std::move(c.record));
        }
      }
      if (group.files.size() < 2) continue;
      group.size_bytes = group.files.front().size_bytes;
      group.id = fmt::format("dup-{}-{}", group.size_bytes, group.files.front().id);
      group.wasted_bytes = static_cast<int64_t>(group.files.size() - 1) * group.size_bytes;
      groups.push_back(std::move(group));
    }
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return a.wasted_bytes > b.wasted_bytes; });
  if (groups.size() > limit) groups.resize(static_cast<size_t>(limit));
  return groups;
}

}  // namespace pindor::duplicates
