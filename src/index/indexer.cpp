#include "index/indexer.h"

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "core/file_database.h"
#include "core/file_upsert.h"
#include "core/now.h"
#include "index/file_batch_writer.h"
#include "index/folder_watcher.h"
#include "index/skip_rules.h"
#include "platform/directory_walker.h"
#include "platform/file_metadata.h"
#include "platform/utf8.h"

namespace pindor {

struct Indexer::Inner {
  Inner(std::filesystem::path path, EventEmitter emit)
      : db_path(std::move(path)), emitter(std::move(emit)) {}

  const std::filesystem::path db_path;
  const EventEmitter emitter;

  mutable std::mutex status_mu;
  IndexStatus status;  // guarded by status_mu

  std::mutex watcher_mu;
  std::unique_ptr<FolderWatcher> watcher;  // guarded by watcher_mu

  std::atomic<bool> running{false};  // a pass thread exists
  std::atomic<bool> pending{false};  // a pass was requested and not yet started
  std::atomic<bool> stopping{false};

  std::mutex thread_mu;
  std::thread pass_thread;  // guarded by thread_mu

  template <typename Change>
  void update(Change&& change) {
    std::lock_guard lock(status_mu);
    change(status);
    if (status.errors.size() > kMaxIndexErrors) {
      status.errors.erase(status.errors.begin(),
                          status.errors.end() - static_cast<std::ptrdiff_t>(kMaxIndexErrors));
    }
  }

  void add_error(std::string message) {
    update([&](IndexStatus& s) { s.errors.push_back(std::move(message)); });
  }

  // The emitter runs under the status lock so that status events leave in the order of the
  // changes they report.
  void emit_status() {
    std::lock_guard lock(status_mu);
    if (emitter) emitter(kIndexStatusEvent, to_event_payload(status));
  }

  void emit_updated() {
    if (emitter) emitter(kIndexUpdatedEvent, nullptr);
  }
};

namespace {

using Inner = Indexer::Inner;
using Clock = std::chrono::steady_clock;
constexpr auto kStatusInterval = std::chrono::milliseconds(400);

struct KnownFile {
  std::optional<int64_t> modified_at;
  int64_t size_bytes = 0;
  bool seen = false;
};
using KnownFiles = std::unordered_map<std::string, KnownFile>;

Result<KnownFiles> known_files(Database& db, const std::string& root) {
  KnownFiles known;
  {
    auto count = db.prepare("SELECT count(*) FROM files WHERE source_root = ?1");
    if (!count) return count.take_error();
    count->bind(1, std::string_view(root));
    auto row = count->step();
    if (!row) return row.take_error();
    if (*row) known.reserve(static_cast<size_t>(count->column_int64(0)));
  }
  auto stmt = db.prepare("SELECT path, modified_at, size_bytes FROM files WHERE source_root = ?1");
  if (!stmt) return stmt.take_error();
  stmt->bind(1, std::string_view(root));
  while (true) {
    auto row = stmt->step();
    if (!row) return row.take_error();
    if (!*row) break;
    known.emplace(stmt->column_text(0),
                  KnownFile{stmt->column_optional_int64(1), stmt->column_int64(2), false});
  }
  return known;
}

// One pass over one root: walks it, detects changed files against the known rows, writes
// them in batches and removes the rows of files that vanished.
class RootPass {
 public:
  RootPass(Inner& inner, Database& db, const std::string& root, KnownFiles known, uint64_t& counter,
           Clock::time_point& timer)
      : inner_(inner),
        db_(db),
        root_(root),
        known_(std::move(known)),
        writer_(db, root, [&inner](std::string m) { inner.add_error(std::move(m)); }),
        counter_(counter),
        timer_(timer) {}

  enum class Outcome { kDone, kFileLimit, kStopped, kRootRemoved };

  Outcome run() {
    platform::WalkVisitor visitor;
    visitor.on_entry = [this](const platform::WalkEntry& e) { return visit(e); };
    visitor.on_error = [this](const std::string& m) { inner_.add_error(m); };
    platform::walk_directory(root_, visitor);
    if (!root_removed_) flush();
    if (root_removed_) return Outcome::kRootRemoved;
    if (limit_hit_) return Outcome::kFileLimit;
    if (stopped_) return Outcome::kStopped;
    remove_vanished();
    return root_removed_ ? Outcome::kRootRemoved : Outcome::kDone;
  }

 private:
  platform::WalkAction visit(const platform::WalkEntry& entry) {
    if (inner_.stopping.load(std::memory_order_relaxed)) {
      stopped_ = true;
      return platform::WalkAction::kStop;
    }
    // should_enter_name replaces invalid UTF-8 itself.
    if (!should_enter_name(entry.name)) return platform::WalkAction::kSkipSubtree;
    if (entry.kind != platform::FileKind::kRegular) return platform::WalkAction::kContinue;
    if (should_skip_file_name(entry.name)) return platform::WalkAction::kContinue;

    if (++counter_ > kPassFileLimit) {
      counter_ = kPassFileLimit;
      limit_hit_ = true;
      inner_.add_error(fmt::format(
          "Stopped after {} files. Choose smaller folders for faster results.", kPassFileLimit));
      return platform::WalkAction::kStop;
    }

    auto metadata = platform::read_metadata(entry.path, platform::FollowLinks::kNo);
    const bool valid = platform::is_valid_utf8(entry.path);
    auto found = known_.end();
    if (valid) {
      found = known_.find(entry.path);
    } else {
      found = known_.find(platform::lossy_utf8(entry.path));
    }
    bool changed = found == known_.end() || !metadata.ok();
    if (found != known_.end()) {
      found->second.seen = true;
      if (metadata.ok()) {
        changed = metadata->modified_time != found->second.modified_at ||
                  metadata->size_bytes != found->second.size_bytes;
      }
    }
    if (changed) {
      std::optional<platform::FileMetadata> md;
      if (metadata.ok()) md = *metadata;
      writer_.add(entry.path, md);
      if (writer_.size() >= kPassBatchSize) {
        flush();
        if (root_removed_) return platform::WalkAction::kStop;
      }
    }

    const auto now = Clock::now();
    if (now - timer_ > kStatusInterval) {
      inner_.update([&](IndexStatus& s) { s.checked_files = counter_; });
      inner_.emit_status();
      timer_ = now;
    }
    return platform::WalkAction::kContinue;
  }

  void flush() {
    if (writer_.write() == FileBatchWriter::Outcome::kRootRemoved) root_removed_ = true;
  }

  void remove_vanished() {
    std::vector<const std::string*> vanished;
    for (const auto& [path, file] : known_) {
      if (!file.seen) vanished.push_back(&path);
    }
    if (vanished.empty()) return;
    if (writer_.remove_paths(vanished) == FileBatchWriter::Outcome::kRootRemoved) {
      root_removed_ = true;
    }
  }

  Inner& inner_;
  Database& db_;
  const std::string& root_;
  KnownFiles known_;
  FileBatchWriter writer_;
  uint64_t& counter_;
  Clock::time_point& timer_;
  bool limit_hit_ = false;
  bool stopped_ = false;
  bool root_removed_ = false;
};

Status full_pass(Inner& inner) {
  auto db = open_connection(inner.db_path);
  if (!db) return db.take_error();
  auto roots = load_roots(*db);
  if (!roots) return roots.take_error();

  inner.update([](IndexStatus& s) {
    s.indexing = true;
    s.checked_files = 0;
    s.errors.clear();
  });
  inner.emit_status();
  Clock::time_point timer = Clock::now();
  uint64_t counter = 0;

  for (const std::string& root : *roots) {
    if (inner.stopping) return {};
    inner.update([&](IndexStatus& s) { s.current_folder = root; });
    auto metadata = platform::read_metadata(root, platform::FollowLinks::kYes);
    if (!metadata || metadata->kind != platform::FileKind::kDirectory) {
      inner.add_error("Folder not found: " + root);
      continue;
    }
    auto known = known_files(*db, root);
    if (!known) return known.take_error();
    RootPass pass(inner, *db, root, std::move(*known), counter, timer);
    const auto outcome = pass.run();
    if (outcome == RootPass::Outcome::kStopped) return {};
    if (outcome == RootPass::Outcome::kFileLimit) break;
  }

  inner.update([&](IndexStatus& s) {
    s.checked_files = counter;
    s.last_completed_at = now_ts();
  });
  return {};
}

void run_pass_thread(const std::shared_ptr<Inner>& inner) {
  do {
    while (inner->pending.exchange(false)) {
      if (inner->stopping) break;
      if (auto s = full_pass(*inner); !s) inner->add_error(s.error());
    }
    inner->update([](IndexStatus& s) {
      s.indexing = false;
      s.current_folder.reset();
    });
    inner->emit_status();
    inner->emit_updated();
    inner->running.store(false);
    // A request that came after the last check above started no thread of its own, because
    // `running` was still set: serve it here.
  } while (!inner->stopping && inner->pending.load() && !inner->running.exchange(true));
}

void request_pass(const std::shared_ptr<Inner>& inner) {
  if (inner->stopping) return;
  // Marked before looking at `running`: a pass thread that is just finishing sees the mark
  // in its final check, so the request cannot fall between the two.
  inner->pending.store(true);
  if (inner->running.exchange(true)) return;
  std::lock_guard lock(inner->thread_mu);
  if (inner->pass_thread.joinable()) {
    // The previous thread has cleared `running` and only returns now.
    if (inner->pass_thread.get_id() == std::this_thread::get_id()) {
      inner->pass_thread.detach();
    } else {
      inner->pass_thread.join();
    }
  }
  try {
    inner->pass_thread = std::thread(run_pass_thread, inner);
  } catch (const std::system_error& e) {
    inner->running.store(false);
    const std::string message = fmt::format("Could not start indexing: {}", e.what());
    inner->add_error(message);
    std::fprintf(stderr, "Pindor: %s\n", message.c_str());
  }
}

}  // namespace

OrderedJson to_json(const IndexStatus& status) {
  OrderedJson j = OrderedJson::object();
  j["indexing"] = status.indexing;
  j["checked_files"] = status.checked_files;
  j["current_folder"] = status.current_folder ? OrderedJson(*status.current_folder) : nullptr;
  j["last_completed_at"] =
      status.last_completed_at ? OrderedJson(*status.last_completed_at) : nullptr;
  j["errors"] = status.errors;
  return j;
}

Json to_event_payload(const IndexStatus& status) {
  Json j = Json::object();
  j["indexing"] = status.indexing;
  j["checked_files"] = status.checked_files;
  j["current_folder"] = status.current_folder ? Json(*status.current_folder) : nullptr;
  j["last_completed_at"] = status.last_completed_at ? Json(*status.last_completed_at) : nullptr;
  j["errors"] = status.errors;
  return j;
}

Result<std::vector<std::string>> load_roots(Database& db) {
  auto stmt = db.prepare("SELECT path FROM scan_roots ORDER BY added_at ASC");
  if (!stmt) return stmt.take_error();
  std::vector<std::string> roots;
  while (true) {
    auto row = stmt->step();
    if (!row) return row.take_error();
    if (!*row) break;
    roots.push_back(stmt->column_text(0));
  }
  return roots;
}

Indexer::Indexer(std::filesystem::path db_path, EventEmitter emitter)
    : inner_(std::make_shared<Inner>(std::move(db_path), std::move(emitter))) {}

Indexer::~Indexer() {
  inner_->stopping = true;
  {
    std::lock_guard lock(inner_->watcher_mu);
    inner_->watcher.reset();
  }
  std::lock_guard lock(inner_->thread_mu);
  if (inner_->pass_thread.joinable()) inner_->pass_thread.join();
}

void Indexer::reindex() { request_pass(inner_); }

void Indexer::rewatch() {
  std::vector<std::string> roots;
  {
    auto db = open_connection(inner_->db_path);
    auto loaded = db ? load_roots(*db) : Result<std::vector<std::string>>(db.take_error());
    if (!loaded) {
      std::fprintf(stderr, "Pindor: could not read folders to watch: %s\n", loaded.error().c_str());
      return;
    }
    roots = std::move(*loaded);
  }
  WatchSettings settings;
  settings.db_path = inner_->db_path;
  settings.roots = std::move(roots);
  settings.emitter = inner_->emitter;
  // The watcher dies before the Inner it points back to (see ~Indexer).
  std::weak_ptr<Inner> weak = inner_;
  settings.request_pass = [weak] {
    if (auto inner = weak.lock()) request_pass(inner);
  };
  auto watcher = FolderWatcher::create(std::move(settings));
  if (!watcher) {
    std::fprintf(stderr, "Pindor: file watching is unavailable: %s\n", watcher.error().c_str());
    return;
  }
  std::unique_ptr<FolderWatcher> old;
  {
    std::lock_guard lock(inner_->watcher_mu);
    if (inner_->stopping) return;
    old = std::move(inner_->watcher);
    inner_->watcher = std::move(*watcher);
  }
  // The old watcher applies what it still holds and ends outside the slot's lock.
  old.reset();
}

IndexStatus Indexer::status() const {
  std::lock_guard lock(inner_->status_mu);
  return inner_->status;
}

bool Indexer::wait_until_idle(std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  while (inner_->running.load() || inner_->pending.load()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

const std::filesystem::path& Indexer::db_path() const { return inner_->db_path; }

IndexStatus index_status(const Indexer& indexer) { return indexer.status(); }

}  // namespace pindor
