#include "organize/duplicate_finder.h"

#include <blake3.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace pindor::duplicates {
namespace {

constexpr size_t kReadBuffer = 1 << 18;
constexpr unsigned kMaxWorkers = 8;

struct HashKey {
  size_t operator()(const Hash& h) const {
    size_t v;
    std::memcpy(&v, h.data(), sizeof v);  // the hash is uniform already
    return v;
  }
};

class OpenFile {
 public:
  // Opens without blocking (a FIFO or device must not hang the search) and accepts regular
  // files only, checked on the descriptor that is then read.
  explicit OpenFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    size_ = st.st_size;
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  int64_t size() const { return size_; }
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }

  // Reads up to `length` bytes at `offset` into `buffer`, retrying short reads, until that
  // many arrived or the file ended; -1 on a read error.
  int64_t read_at(int64_t offset, uint8_t* buffer, size_t length) const {
    size_t done = 0;
    while (done < length) {
      const ssize_t n = ::pread(fd_, buffer + done, length - done, offset + done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
  }

 private:
  int fd_ = -1;
  int64_t size_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// The BLAKE3 library detects the CPU's SIMD features on first use into a plain global; doing
// that once before any hashing keeps parallel searches from racing on it.
void detect_cpu_features_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const uint8_t block[4096] = {};
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, block, sizeof block);
    uint8_t out[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&hasher, out, sizeof out);
  });
}

Hash finish(blake3_hasher& hasher) {
  Hash out;
  blake3_hasher_finalize(&hasher, out.data(), out.size());
  return out;
}

// Feeds everything from `offset` to the end of the file; false on a read error.
bool feed_to_end(const OpenFile& file, int64_t offset, blake3_hasher& hasher, int64_t* total) {
  auto buffer = std::make_unique<uint8_t[]>(kReadBuffer);
  for (;;) {
    const int64_t n = file.read_at(offset, buffer.get(), kReadBuffer);
    if (n < 0) return false;
    if (n == 0) return true;
    blake3_hasher_update(&hasher, buffer.get(), static_cast<size_t>(n));
    offset += n;
    *total += n;
  }
}

// What one stage learned of one file.
struct Probe {
  std::optional<Hash> hash;
  dev_t device = 0;
  ino_t inode = 0;
  // The sample of a file no longer than one sample already is its whole content.
  bool whole = false;
};

Probe probe_sample(const std::string& path, int64_t expected_size) {
  detect_cpu_features_once();
  Probe probe;
  OpenFile file(path);
  if (!file.ok() || file.size() != expected_size) return probe;
  probe.device = file.device();
  probe.inode = file.inode();
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  if (expected_size <= kSampleLength) {
    int64_t total = 0;
    if (!feed_to_end(file, 0, hasher, &total) || total != expected_size) return probe;
    probe.hash = finish(hasher);
    probe.whole = true;
    return probe;
  }
  std::array<uint8_t, kSampleLength> buffer;
  int64_t n = file.read_at(0, buffer.data(), buffer.size());
  if (n < 0) return probe;
  blake3_hasher_update(&hasher, buffer.data(), static_cast<size_t>(n));
  if (expected_size > kTailThreshold) {
    n = file.read_at(expected_size - kSampleLength, buffer.data(), buffer.size());
    if (n < 0) return probe;
    blake3_hasher_update(&hasher, buffer.data(), static_cast<size_t>(n));
  }
  probe.hash = finish(hasher);
  return probe;
}

Probe probe_content(const std::string& path) {
  detect_cpu_features_once();
  Probe probe;
  OpenFile file(path);
  if (!file.ok()) return probe;
  probe.device = file.device();
  probe.inode = file.inode();
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  int64_t total = 0;
  if (!feed_to_end(file, 0, hasher, &total)) return probe;
  probe.hash = finish(hasher);
  probe.whole = true;
  return probe;
}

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

Result<std::map<int64_t, std::vector<FileRecord>>> load_same_sized(Database& db) {
  auto stmt = db.prepare(fmt::format(
      "SELECT {} FROM files WHERE size_bytes IN (SELECT size_bytes FROM files WHERE size_bytes "
      ">= ?1 GROUP BY size_bytes HAVING COUNT(*) > 1 ORDER BY size_bytes * (COUNT(*) - 1) DESC "
      "LIMIT ?2) ORDER BY size_bytes DESC",
      kFileRecordColumns));
  if (!stmt) return stmt.take_error();
  stmt->bind(1, kMinimumSize).bind(2, kSizeGroupLimit);
  std::map<int64_t, std::vector<FileRecord>> by_size;
  for (;;) {
    auto row = stmt->step();
    // A failing read would otherwise pass for a shorter list that looks complete.
    if (!row) return row.take_error();
    if (!*row) return by_size;
    auto record = row_to_file_record(*stmt);
    if (!record) continue;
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
      std::set<std::pair<dev_t, ino_t>> seen;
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
