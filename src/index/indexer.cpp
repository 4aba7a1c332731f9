#include "index/indexer.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/utf8.h"
#include "core/file_database.h"
#include "core/file_upsert.h"
#include "core/now.h"
#include "index/file_batch_writer.h"
#include "index/folder_watcher.h"
#include "index/known_files.h"
#include "index/pass_checkpointer.h"
#include "index/removed_root_rows.h"
#include "index/skip_rules.h"
#include "platform/directory_walker.h"
#include "platform/file_metadata.h"

namespace pindor {

struct Indexer::Inner {
  Inner(std::filesystem::path path, EventEmitter emit, WatchTiming timing,
        std::chrono::milliseconds retry)
      : db_path(std::move(path)),
        emitter(std::move(emit)),
        watch_timing(std::move(timing)),
        removal_retry(retry) {}

  const std::filesystem::path db_path;
  const EventEmitter emitter;
  const WatchTiming watch_timing;
  const std::chrono::milliseconds removal_retry;

  mutable std::mutex status_mu;
  IndexStatus status;  // guarded by status_mu

  std::mutex watcher_mu;
  std::unique_ptr<FolderWatcher> watcher;  // guarded by watcher_mu
  std::mutex rewatch_mu;                   // held for a whole rewatch()

  std::atomic<bool> running{false};  // a pass thread exists
  std::atomic<bool> pending{false};  // a pass was requested and not yet started
  std::atomic<bool> stopping{false};

  // Signalled whenever `running` is cleared; `running` is cleared under idle_mu, so that a
  // waiter that has just found it set cannot miss the change.
  std::mutex idle_mu;
  std::condition_variable idle;

  void mark_not_running() {
    {
      std::lock_guard lock(idle_mu);
      running.store(false);
    }
    idle.notify_all();
  }

  std::mutex thread_mu;
  std::thread pass_thread;     // guarded by thread_mu
  std::thread removal_thread;  // guarded by thread_mu; started at the first removal request

  // The removal of rows of folders that are no longer roots; guarded by idle_mu, and
  // `idle` is signalled when a removal ends.
  bool removal_requested = false;
  bool removal_running = false;
  std::condition_variable removal_wake;
  // The folders (or, where no folder is known, the messages) whose removal failed and has
  // been reported, so that its tries every `removal_retry` report it once; used by the removal
  // thread alone.
  std::set<std::string> removal_failures;
  std::atomic<size_t> removal_runs{0};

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

// A text column without copying it; valid until the statement steps again.
std::string_view column_text_view(const Statement& stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.raw(), column));
  if (text == nullptr) return {};
  return {text, static_cast<size_t>(sqlite3_column_bytes(stmt.raw(), column))};
}

Result<KnownFiles> known_files(Database& db, const std::string& root) {
  KnownFiles known;
  {
    auto count = db.prepare(
        "SELECT count(*), total(length(CAST(path AS BLOB))) FROM files WHERE source_root = ?1");
    if (!count) return count.take_error();
    count->bind(1, std::string_view(root));
    auto row = count->step();
    if (!row) return row.take_error();
    if (*row) {
      known.reserve(static_cast<size_t>(count->column_int64(0)),
                    static_cast<size_t>(count->column_double(1)));
    }
  }
  auto stmt = db.prepare("SELECT path, modified_at, size_bytes FROM files WHERE source_root = ?1");
  if (!stmt) return stmt.take_error();
  stmt->bind(1, std::string_view(root));
  while (true) {
    auto row = stmt->step();
    if (!row) return row.take_error();
    if (!*row) break;
    known.add(column_text_view(*stmt, 0), stmt->column_optional_int64(1), stmt->column_int64(2));
  }
  return known;
}

// Carries full batches from the walking thread to the writing thread. It holds at most two,
// so the walk runs at most two batches ahead of the database.
class BatchChannel {
 public:
  struct Item {
    std::string path;
    // Computed on the walking thread, which has time to spare; none when the metadata could
    // not be read (the writer reads it again and reports the failure).
    std::optional<FileRow> row;
  };
  using Batch = std::vector<Item>;

  void push(Batch batch) {
    std::unique_lock lock(mu_);
    space_.wait(lock, [&] { return queue_.size() < 2; });
    queue_.push_back(std::move(batch));
    items_.notify_one();
  }

  // The next batch; none once the channel is closed and empty.
  std::optional<Batch> pop() {
    std::unique_lock lock(mu_);
    items_.wait(lock, [&] { return !queue_.empty() || closed_; });
    if (queue_.empty()) return std::nullopt;
    Batch batch = std::move(queue_.front());
    queue_.pop_front();
    space_.notify_one();
    return batch;
  }

  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    items_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable items_;
  std::condition_variable space_;
  std::deque<Batch> queue_;  // guarded by mu_
  bool closed_ = false;      // guarded by mu_
};

// One pass over one root: walks it, detects changed files against the known rows, writes
// them in batches and removes the rows of files that vanished.
//
// Reading metadata and writing rows overlap: the walk runs on the pass thread, while a
// writer thread of this root's pass (joined before the vanished rows are removed) owns the
// connection for the batches. A first pass over a large tree is bound by the database, so
// the walk then costs almost nothing extra.
class RootPass {
 public:
  RootPass(Inner& inner, const std::string& root, KnownFiles known, FileBatchWriter& writer,
           uint64_t& counter, Clock::time_point& timer)
      : inner_(inner),
        root_(root),
        known_(std::move(known)),
        writer_(writer),
        counter_(counter),
        timer_(timer) {}

  enum class Outcome { kDone, kFileLimit, kStopped, kRootRemoved };

  Outcome run() {
    std::thread writer_thread;
    try {
      writer_thread = std::thread([this] { write_batches(); });
    } catch (const std::system_error&) {
      // Without a second thread the batches are written where they are found.
    }
    threaded_ = writer_thread.joinable();
    platform::WalkVisitor visitor;
    visitor.on_entry = [this](const platform::WalkEntry& e) { return visit(e); };
    visitor.on_error = [this](const std::string& m) { inner_.add_error(m); };
    // A root may be a link to a folder; links below it are not followed.
    const auto walked = platform::walk_directory(root_, visitor, platform::FollowLinks::kYes);
    report_invalid_names();
    if (!batch_.empty()) deliver(std::move(batch_));
    channel_.close();
    if (writer_thread.joinable()) writer_thread.join();

    if (root_removed_) return Outcome::kRootRemoved;
    if (limit_hit_) return Outcome::kFileLimit;
    if (stopped_) return Outcome::kStopped;
    // A root whose own listing could not be read keeps its rows, like a missing one: what
    // lies below it is unknown, not gone.
    if (walked == platform::WalkEnd::kStartUnread) return Outcome::kDone;
    remove_vanished();
    return root_removed_ ? Outcome::kRootRemoved : Outcome::kDone;
  }

 private:
  platform::WalkAction visit(const platform::WalkEntry& entry) {
    if (inner_.stopping.load(std::memory_order_relaxed)) {
      stopped_ = true;
      return platform::WalkAction::kStop;
    }
    if (root_removed_.load(std::memory_order_relaxed)) return platform::WalkAction::kStop;
    // should_enter_name replaces invalid UTF-8 itself.
    if (!should_enter_name(entry.name)) return platform::WalkAction::kSkipSubtree;
    if (!is_valid_utf8(entry.name)) {
      // Such a path has no faithful text: stored with replacement characters it would share
      // one row with other names and open none of them. Nothing below a folder so named has
      // one either.
      if (entry.kind == platform::FileKind::kRegular ||
          entry.kind == platform::FileKind::kDirectory) {
        count_invalid_name(entry);
      }
      return platform::WalkAction::kSkipSubtree;
    }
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
    // Every name down from the root is valid UTF-8, so the path is its own text.
    KnownFiles::File* found = known_.find(entry.path);
    bool changed = found == nullptr || !metadata.ok();
    if (found != nullptr) {
      found->seen = true;
      if (metadata.ok()) {
        changed = metadata->modified_time != found->modified_at ||
                  metadata->size_bytes != found->size_bytes;
      }
    }
    if (changed) {
      BatchChannel::Item item{entry.path, std::nullopt};
      if (metadata.ok()) item.row = make_file_row(entry.path, *metadata, root_, now_ts());
      batch_.push_back(std::move(item));
      if (batch_.size() >= kPassBatchSize) {
        deliver(std::move(batch_));
        batch_ = {};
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

  void count_invalid_name(const platform::WalkEntry& entry) {
    std::string folder = entry.path.substr(0, entry.path.size() - entry.name.size() - 1);
    auto [it, added] = invalid_names_index_.try_emplace(folder, invalid_names_.size());
    if (added) invalid_names_.emplace_back(std::move(folder), 0);
    ++invalid_names_[it->second].second;
  }

  void report_invalid_names() {
    for (const auto& [folder, count] : invalid_names_) {
      inner_.add_error(
          fmt::format("{}: {} names are not valid UTF-8 and were skipped", folder, count));
    }
  }

  void deliver(BatchChannel::Batch batch) {
    if (threaded_) {
      channel_.push(std::move(batch));
    } else {
      write(std::move(batch));
    }
  }

  // The writer thread: one transaction per batch, until the walk closes the channel.
  void write_batches() {
    while (auto batch = channel_.pop()) write(std::move(*batch));
  }

  void write(BatchChannel::Batch batch) {
    // Batches still queued for a root that has gone are dropped.
    if (root_removed_) return;
    for (auto& item : batch) {
      if (item.row) {
        writer_.add(std::move(*item.row));
      } else {
        writer_.add(item.path, std::nullopt);
      }
    }
    if (writer_.write() == FileBatchWriter::Outcome::kRootRemoved) root_removed_ = true;
  }

  void remove_vanished() {
    std::vector<std::string_view> vanished;
    known_.for_each_unseen([&](std::string_view path) { vanished.push_back(path); });
    if (vanished.empty()) return;
    if (writer_.remove_paths(vanished) == FileBatchWriter::Outcome::kRootRemoved) {
      root_removed_ = true;
    }
  }

  Inner& inner_;
  const std::string& root_;
  KnownFiles known_;
  FileBatchWriter& writer_;  // used by the writer thread while it runs, then by run()
  uint64_t& counter_;
  Clock::time_point& timer_;
  BatchChannel channel_;
  BatchChannel::Batch batch_;
  // Folders holding names that are not valid UTF-8, in the order met, with their counts.
  std::vector<std::pair<std::string, size_t>> invalid_names_;
  std::unordered_map<std::string, size_t> invalid_names_index_;
  bool threaded_ = false;
  bool limit_hit_ = false;
  bool stopped_ = false;
  std::atomic<bool> root_removed_{false};
};

Status full_pass(Inner& inner) {
  auto db = open_connection(inner.db_path);
  if (!db) return db.take_error();
  auto roots = load_roots(*db);
  if (!roots) return roots.take_error();
  // A pass commits a transaction per batch; checkpointing the write-ahead log after every
  // 1,000 pages (SQLite's default) makes it copy and sync the same index pages over and
  // over. The pass lets its log grow to 128 MiB, copies it into the database on a thread
  // of its own meanwhile (pass_checkpointer.h), and empties it when it ends, without
  // waiting for readers, so the file does not stay large.
  (void)db->exec("PRAGMA wal_autocheckpoint = 32768");
  // Each batch's upsert keeps a statement journal (the pages it changed, to undo the
  // statement alone); the full-text index makes it outgrow SQLite's in-memory limit, so by
  // default it goes to a temporary file created and written for every batch. A few MiB of
  // memory per statement instead.
  (void)db->exec("PRAGMA temp_store = MEMORY");
  // The pass writes far more than it reads back; a memory mapping of the whole file would
  // only count the database's pages towards the pass's resident memory.
  (void)db->exec("PRAGMA mmap_size = 0");
  struct CheckpointAtEnd {
    Database& db;
    ~CheckpointAtEnd() { checkpoint_after_pass(db); }
  } checkpoint_at_end{*db};
  // Declared after checkpoint_at_end: its thread and connection end before that runs.
  PassCheckpointer checkpointer(*db, inner.db_path);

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
    FileBatchWriter writer(*db, root, [&inner](std::string m) { inner.add_error(std::move(m)); });
    RootPass pass(inner, root, std::move(*known), writer, counter, timer);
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
    inner->mark_not_running();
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
  // The previous thread has cleared `running` and only returns now. It never asks for a pass
  // after that (requests during its pass set `pending`, which its loop serves), so this is
  // never the pass thread itself.
  if (inner->pass_thread.joinable()) inner->pass_thread.join();
  try {
    inner->pass_thread = std::thread(run_pass_thread, inner);
  } catch (const std::system_error& e) {
    inner->mark_not_running();
    const std::string message = fmt::format("Could not start indexing: {}", e.what());
    inner->add_error(message);
    std::fprintf(stderr, "Pindor: %s\n", message.c_str());
  }
}

// What one removal run did.
struct RemovalRun {
  // The rows of a folder all went, and rows changed on the way.
  bool finished_with_changes = false;
  // Rows are left that another try may remove.
  bool failed = false;
};

// Removes the rows of every folder that is no longer a root.
RemovalRun remove_removed_roots_rows(Inner& inner) {
  RemovalRun run;
  // A failure is reported in the status, and with an "index-status" event, at its first try
  // only; one that stops failing and fails again later is reported again.
  std::set<std::string> failing;
  auto report = [&](const std::string& key, std::string message) {
    run.failed = true;
    failing.insert(key);
    if (!inner.removal_failures.insert(key).second) return;
    inner.add_error(std::move(message));
    inner.emit_status();
  };
  struct KeepFailing {
    Inner& inner;
    std::set<std::string>& failing;
    ~KeepFailing() { inner.removal_failures = std::move(failing); }
  } keep_failing{inner, failing};
  auto whole_run_failed = [&](const std::string& reason) {
    report(reason,
           fmt::format("Could not remove the files of removed folders from the index: {}", reason));
    return run;
  };

  auto db = open_connection(inner.db_path);
  if (!db) return whole_run_failed(db.error());
  auto removed = removed_roots_with_rows(*db);
  if (!removed) return whole_run_failed(removed.error());
  if (removed->empty()) return run;
  // As in a pass, statement journals stay in memory. Unlike a pass, the log is checkpointed
  // at SQLite's usual size: the window goes on reading while a removal runs, and a page it
  // reads from the log instead of the mapped file costs a system call each (during a removal
  // of 200,000 rows the home totals took 2.6-4.5 s with the pass's long log, 1.1-2.7 s with
  // the usual one, on a busy machine where they took 0.3-0.9 s before it).
  (void)db->exec("PRAGMA temp_store = MEMORY");
  struct CheckpointAtEnd {
    Database& db;
    ~CheckpointAtEnd() { checkpoint_after_pass(db); }
  } checkpoint_at_end{*db};
  RemovedRootRows rows(
      *db, [&](const std::string& root, std::string m) { report(root, std::move(m)); },
      [&inner] { return inner.stopping.load(); });
  for (const std::string& root : *removed) {
    const size_t before = rows.rows_removed() + rows.rows_moved();
    const auto outcome = rows.remove(root);
    if (outcome == RemovedRootRows::Outcome::kStopped) break;
    if (outcome == RemovedRootRows::Outcome::kDone &&
        rows.rows_removed() + rows.rows_moved() > before) {
      run.finished_with_changes = true;
    }
  }
  return run;
}

// The removal thread: serves requests until the Indexer goes; a request made during a removal
// leads to one more, and a removal that failed is tried again every `removal_retry`. Reads leave
// out the rows still left (index/visible_rows.h), so "index-updated" follows only a removal
// that ended: one cut short changed nothing that reads show.
void run_removal_thread(const std::shared_ptr<Inner>& inner) {
  std::unique_lock lock(inner->idle_mu);
  bool retry = false;
  while (true) {
    auto woken = [&] { return inner->removal_requested || inner->stopping.load(); };
    if (retry) {
      // Each run reads the removed folders afresh: one added again meanwhile is not tried.
      inner->removal_wake.wait_for(lock, inner->removal_retry, woken);
    } else {
      inner->removal_wake.wait(lock, woken);
    }
    if (inner->stopping) break;
    inner->removal_requested = false;
    inner->removal_running = true;
    lock.unlock();
    const RemovalRun run = remove_removed_roots_rows(*inner);
    if (run.finished_with_changes) inner->emit_updated();
    retry = run.failed;
    inner->removal_runs.fetch_add(1);
    lock.lock();
    inner->removal_running = false;
    inner->idle.notify_all();
  }
  inner->removal_requested = false;
  inner->idle.notify_all();
}

void request_removal(const std::shared_ptr<Inner>& inner) {
  if (inner->stopping) return;
  {
    std::lock_guard lock(inner->idle_mu);
    inner->removal_requested = true;
  }
  inner->removal_wake.notify_one();
  std::lock_guard lock(inner->thread_mu);
  if (inner->removal_thread.joinable()) return;
  try {
    inner->removal_thread = std::thread(run_removal_thread, inner);
  } catch (const std::system_error& e) {
    {
      std::lock_guard idle_lock(inner->idle_mu);
      inner->removal_requested = false;
    }
    inner->idle.notify_all();
    const std::string message =
        fmt::format("Could not remove the files of removed folders: {}", e.what());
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

Indexer::Indexer(std::filesystem::path db_path, EventEmitter emitter, WatchTiming watch_timing,
                 std::chrono::milliseconds removal_retry)
    : inner_(std::make_shared<Inner>(std::move(db_path), std::move(emitter),
                                     std::move(watch_timing), removal_retry)) {}

Indexer::~Indexer() {
  {
    // Under the lock the removal thread waits with, so that it cannot miss the change.
    std::lock_guard lock(inner_->idle_mu);
    inner_->stopping = true;
  }
  inner_->removal_wake.notify_all();
  {
    std::lock_guard lock(inner_->watcher_mu);
    inner_->watcher.reset();
  }
  std::lock_guard lock(inner_->thread_mu);
  if (inner_->pass_thread.joinable()) inner_->pass_thread.join();
  if (inner_->removal_thread.joinable()) inner_->removal_thread.join();
}

void Indexer::reindex() { request_pass(inner_); }

void Indexer::remove_rows_of_removed_roots() { request_removal(inner_); }

void Indexer::rewatch() {
  // One rebuild at a time: two adds or removals running at once on workers must not let the
  // watcher built from the older list of roots take the place of the newer one.
  std::lock_guard serial(inner_->rewatch_mu);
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
  settings.timing = inner_->watch_timing;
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
  // A request sets `pending` before `running`, and a pass clears `pending` before `running`:
  // once both are clear under the lock, no pass runs or waits. The removal's flags change
  // under the lock itself.
  std::unique_lock lock(inner_->idle_mu);
  return inner_->idle.wait_for(lock, timeout, [&] {
    return !inner_->running.load() && !inner_->pending.load() && !inner_->removal_requested &&
           !inner_->removal_running;
  });
}

size_t Indexer::removal_runs() const { return inner_->removal_runs.load(); }

const std::filesystem::path& Indexer::db_path() const { return inner_->db_path; }

IndexStatus index_status(const Indexer& indexer) { return indexer.status(); }

}  // namespace pindor
