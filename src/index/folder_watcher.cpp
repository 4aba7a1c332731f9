#include "index/folder_watcher.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/path_prefix.h"
#include "base/utf8.h"
#include "core/file_database.h"
#include "core/file_upsert.h"
#include "core/now.h"
#include "index/file_batch_writer.h"
#include "index/indexer.h"
#include "index/skip_rules.h"
#include "platform/directory_walker.h"
#include "platform/file_metadata.h"
#include "platform/inotify_watcher.h"
#include "platform/os_error.h"

namespace pindor {

using Clock = std::chrono::steady_clock;

struct FolderWatcher::State {
  WatchSettings settings;
  std::unique_ptr<platform::InotifyWatcher> notify;  // the worker's, once it runs
  std::atomic<bool> stop{false};
  std::thread worker;
  bool limit_reported = false;
  // Changed paths not yet delivered, with the time of their latest change.
  std::unordered_map<std::string, Clock::time_point> pending;
  // Paths whose latest delivery could not be stored and waits for its second try.
  std::unordered_set<std::string> retrying;

  // Folders the rules let in and whose names are valid UTF-8: changes in any other are
  // ignored, so they need no watch.
  static bool may_enter(std::string_view name) {
    return should_enter_name(name) && is_valid_utf8(name);
  }

  Status add_watch(const std::string& folder, int& err,
                   platform::FollowLinks link = platform::FollowLinks::kNo) {
    if (settings.max_watches != 0 && notify->watch_count() >= settings.max_watches) {
      err = ENOSPC;
      return fail(platform::os_error_message(err));
    }
    return notify->add_folder(folder, &err, link);
  }

  enum class Tree {
    kFolder,       // a folder below a root
    kRoot,         // a root watched again
    kRootAtStart,  // a root as the watcher is built: a failure is reported on standard error
  };

  // Watches `folder` and every folder below it that the skip rules let in. A root may be a
  // link to a folder; links below it are not followed. Watching a folder again keeps its watch.
  void watch_tree(const std::string& folder, Tree tree) {
    const auto link =
        tree == Tree::kFolder ? platform::FollowLinks::kNo : platform::FollowLinks::kYes;
    int err = 0;
    if (auto s = add_watch(folder, err, link); !s) {
      if (tree == Tree::kRootAtStart) {
        std::fprintf(stderr, "Pindor: could not watch %s: %s\n", folder.c_str(), s.error().c_str());
      } else {
        watch_failed(folder, err, s.error());
      }
      return;
    }
    platform::WalkVisitor visitor;
    visitor.on_entry = [this](const platform::WalkEntry& entry) {
      if (entry.kind != platform::FileKind::kDirectory) return platform::WalkAction::kContinue;
      if (!may_enter(entry.name)) return platform::WalkAction::kSkipSubtree;
      int err = 0;
      if (auto s = add_watch(entry.path, err); !s) {
        watch_failed(entry.path, err, s.error());
        return platform::WalkAction::kSkipSubtree;
      }
      return platform::WalkAction::kContinue;
    };
    platform::walk_directory(folder, visitor, link);
  }

  // A folder that cannot be watched for lack of kernel resources means changes will be
  // missed: say so once and let a full pass catch up. Other failures (the folder vanished or
  // is unreadable) concern folders a pass cannot index either.
  void watch_failed(const std::string& folder, int err, const std::string& message) {
    if (err != ENOSPC && err != ENOMEM) return;
    if (!limit_reported) {
      limit_reported = true;
      std::fprintf(stderr,
                   "Pindor: could not watch %s: %s; changes in some folders are found only by "
                   "the next index pass\n",
                   folder.c_str(), message.c_str());
    }
    if (settings.request_pass) settings.request_pass();
  }

  void note(const platform::FolderEvent& event, Clock::time_point now) {
    using Kind = platform::FolderEvent::Kind;
    // A folder moved away has lost its watches in the read already, at its place among the
    // events; one renamed keeps them, under its new path.
    if (event.is_folder && event.kind == Kind::kAppeared) {
      // Watched at once, so that what is created inside it next is seen too.
      const auto slash = event.path.rfind('/');
      if (may_enter(std::string_view(event.path).substr(slash + 1))) {
        watch_tree(event.path, Tree::kFolder);
      } else {
        notify->remove_tree(event.path);  // renamed to a name the rules refuse
      }
    }
    pending[event.path] = now;
  }

  void overflowed() {
    std::fprintf(stderr,
                 "Pindor: too many file changes at once to follow; indexing all folders again\n");
    for (const std::string& root : settings.roots) watch_tree(root, Tree::kRoot);
    if (settings.request_pass) settings.request_pass();
  }

  // Hands the paths that have been quiet for the debounce interval (all of them when
  // `everything`) to the batch handler. A delivery that could not be stored is tried once
  // more after the debounce; failing again, it is left to a full pass, as is one the
  // watcher cannot try again because it is going.
  void deliver(Clock::time_point now, bool everything) {
    std::vector<std::string> due;
    for (auto it = pending.begin(); it != pending.end();) {
      if (everything || now - it->second >= settings.timing.debounce) {
        due.push_back(it->first);
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
    if (due.empty()) return;
    DeliveryHooks hooks;
    // A folder that came back may have lost its watches (moved away and back, or renamed to
    // a name the rules refuse and back): it is watched again before it is walked.
    hooks.before_walk = [this](const std::string& folder, bool is_root) {
      watch_tree(folder, is_root ? Tree::kRoot : Tree::kFolder);
    };
    hooks.request_pass = settings.request_pass;
    const auto applied =
        handle_event(settings.db_path, settings.roots, due, settings.emitter, hooks);
    if (applied) {
      for (const std::string& path : due) retrying.erase(path);
      return;
    }
    bool given_up = false;
    for (const std::string& path : due) {
      if (everything || retrying.erase(path) > 0) {
        given_up = true;
      } else {
        retrying.insert(path);
        pending[path] = now;
      }
    }
    if (!given_up) return;
    std::fprintf(stderr, "Pindor: could not record file changes: %s; indexing all folders again\n",
                 applied.error().c_str());
    if (settings.request_pass) settings.request_pass();
  }

  std::optional<std::chrono::milliseconds> next_timeout(Clock::time_point now) const {
    if (pending.empty()) return std::nullopt;
    auto earliest = Clock::time_point::max();
    for (const auto& [path, at] : pending) earliest = std::min(earliest, at);
    const auto wait = earliest + settings.timing.debounce - now;
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(wait));
  }

  // The worker: reads changes, keeps new folders watched, and delivers due paths.
  void run() {
    while (!stop.load()) {
      auto events = notify->read(next_timeout(settings.timing.clock()));
      if (stop.load()) break;
      if (!events) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      const auto now = settings.timing.clock();
      for (const auto& event : events->events) note(event, now);
      if (events->overflowed) overflowed();
      deliver(settings.timing.clock(), false);
    }
    // Changes seen but not yet due are applied before the watcher goes; its successor
    // only sees what happens from now on.
    if (auto events = notify->read(std::chrono::milliseconds(0))) {
      const auto now = settings.timing.clock();
      for (const auto& event : events->events) note(event, now);
    }
    deliver(settings.timing.clock(), true);
  }
};

FolderWatcher::FolderWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<FolderWatcher>> FolderWatcher::create(WatchSettings settings) {
  auto notify = platform::InotifyWatcher::create();
  if (!notify) return notify.take_error();
  auto state = std::make_unique<State>();
  state->settings = std::move(settings);
  state->notify = std::move(*notify);
  for (const std::string& root : state->settings.roots) {
    state->watch_tree(root, State::Tree::kRootAtStart);
  }
  State* raw = state.get();
  try {
    state->worker = std::thread([raw] { raw->run(); });
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
  return std::unique_ptr<FolderWatcher>(new FolderWatcher(std::move(state)));
}

FolderWatcher::~FolderWatcher() {
  state_->stop.store(true);
  state_->notify->wake();
  if (state_->worker.joinable()) state_->worker.join();
}

namespace {

// Every folder between `root` and the changed entry must be one the rules let in.
bool folders_between_may_be_entered(std::string_view path, std::string_view root) {
  std::string_view rest = path.substr(root.size());
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  while (true) {
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return true;  // the last component is not tested
    if (!should_enter_name(rest.substr(0, slash))) return false;
    rest.remove_prefix(slash + 1);
  }
}

// Applies one delivery through a FileBatchWriter per scan root: the rows of existing files
// are queued, and the paths that are gone queued for removal with the rows below them. Once
// a batch's worth is queued, removals are applied first, then writes, each at most a batch
// per transaction. Paths come in byte order, so a path below a removed one always comes
// after it: removals first keep the effect of that order.
//
// A path that exists may have replaced what was there within one debounce (a folder moved
// away and another made in its place, or a file in place of a folder): the rows below it
// that are not of its present contents are removed at once, in batches of their own.
class DeliveryWriter {
 public:
  DeliveryWriter(Database& db, const DeliveryHooks& hooks) : db_(db), hooks_(hooks) {}

  // False once a batch was dropped: the delivery has failed.
  bool apply(const std::string& path, const std::string& root) {
    Root& r = root_writer(root);
    if (r.removed) return true;
    if (!component_below(path, root)) {
      // The root itself, entered through a link too. One that is no folder now keeps its
      // rows, as it does in a pass.
      auto metadata = platform::read_metadata(path, platform::FollowLinks::kYes);
      if (!metadata || metadata->kind != platform::FileKind::kDirectory) return true;
      return walk(r, path, root, true);
    }
    auto metadata = platform::read_metadata(path, platform::FollowLinks::kNo);
    if (metadata && metadata->kind == platform::FileKind::kRegular) {
      // Rows below a file are those of a folder it replaced.
      std::unordered_set<std::string> below;
      if (rows_below(path, false, below) && !remove_rows(r, below)) return false;
      if (r.removed || should_skip_file_path(path)) return true;
      return queue(r, path, *metadata, root);
    }
    if (metadata && metadata->kind == platform::FileKind::kDirectory) {
      return walk(r, path, root, false);
    }
    r.removals.push_back(path);
    return queued_one();
  }

  // Stores what is still queued; false when a batch was dropped.
  bool finish() { return flush(); }

  bool changed() const {
    if (walked_file_) return true;
    for (const auto& [root, r] : roots_) {
      if (r->writer.rows_written() > 0 || r->writer.rows_removed() > 0) return true;
    }
    return false;
  }

  // The message of the batch that was dropped.
  const std::string& error() const { return error_; }

 private:
  struct Root {
    Root(Database& db, const std::string& root, FileBatchWriter::ErrorSink errors)
        : writer(db, root, std::move(errors)) {}
    FileBatchWriter writer;
    std::vector<std::string> removals;
    bool removed = false;  // the root is no longer listed: nothing more is stored for it
  };

  Root& root_writer(const std::string& root) {
    auto& slot = roots_[root];
    // Single files that cannot be written are not reported by the watcher; the message of a
    // dropped batch comes last and is the one kept.
    if (!slot) slot = std::make_unique<Root>(db_, root, [this](std::string m) { error_ = m; });
    return *slot;
  }

  bool queue(Root& r, const std::string& path, const platform::FileMetadata& metadata,
             const std::string& root) {
    r.writer.add(make_file_row(path, metadata, root, now_ts()));
    return queued_one();
  }

  bool queued_one() { return ++queued_ < kPassBatchSize || flush(); }

  bool flush() {
    queued_ = 0;
    for (auto& [root, r] : roots_) {
      if (r->removed || r->removals.empty()) continue;
      const auto outcome = r->writer.remove_trees(r->removals);
      r->removals.clear();
      if (!settle(*r, outcome)) return false;
    }
    for (auto& [root, r] : roots_) {
      if (r->removed || r->writer.size() == 0) continue;
      if (!settle(*r, r->writer.write())) return false;
    }
    return true;
  }

  bool settle(Root& r, FileBatchWriter::Outcome outcome) {
    if (outcome == FileBatchWriter::Outcome::kRootRemoved) {
      r.removed = true;
      r.removals.clear();
    }
    return outcome != FileBatchWriter::Outcome::kDropped;
  }

  // The rows of paths strictly below `path`, and with `itself` its own row, into `out`; false
  // when they could not be read (nothing is removed then).
  bool rows_below(const std::string& path, bool itself, std::unordered_set<std::string>& out) {
    auto stmt = db_.cached(itself ? "SELECT path FROM files WHERE path = ?3 OR "
                                    "(path >= ?1 AND path < ?2)"
                                  : "SELECT path FROM files WHERE path >= ?1 AND path < ?2");
    if (!stmt) return false;
    const PathRange below = below_folder(path);
    (*stmt)->bind(1, std::string_view(below.lower)).bind(2, std::string_view(below.upper));
    if (itself) (*stmt)->bind(3, std::string_view(path));
    bool read = true;
    while (true) {
      auto row = (*stmt)->step();
      if (!row) read = false;
      if (!row || !*row) break;
      out.insert((*stmt)->column_text(0));
    }
    (*stmt)->reset();
    return read;
  }

  bool remove_rows(Root& r, const std::unordered_set<std::string>& paths) {
    if (paths.empty()) return true;
    const std::vector<std::string_view> views(paths.begin(), paths.end());
    return settle(r, r.writer.remove_paths(views));
  }

  // Walks an existing folder and queues its files. The rows below it (and its own, of a file
  // it replaced) are read first; those the walk does not reach are of files gone (or of names
  // the rules refuse, as a pass finds) and are removed, once the walk has seen the whole
  // folder: one cut at the walk limit is left to a pass, and a root that cannot be listed
  // keeps its rows.
  bool walk(Root& r, const std::string& folder, const std::string& root, bool is_root) {
    std::unordered_set<std::string> unreached;
    const bool known = rows_below(folder, true, unreached);
    // The root itself is not tested, as in a pass.
    if (!is_root && !should_enter(folder)) return !known || remove_rows(r, unreached);
    if (hooks_.before_walk) hooks_.before_walk(folder, is_root);
    size_t accepted = 1;  // the folder itself
    bool ok = true;
    bool cut = false;
    platform::WalkVisitor visitor;
    visitor.on_entry = [&](const platform::WalkEntry& entry) {
      if (!should_enter_name(entry.name) || !is_valid_utf8(entry.name)) {
        return platform::WalkAction::kSkipSubtree;
      }
      if (entry.kind == platform::FileKind::kRegular && !should_skip_file_name(entry.name)) {
        walked_file_ = true;
        auto metadata = platform::read_metadata(entry.path, platform::FollowLinks::kNo);
        if (metadata && metadata->kind == platform::FileKind::kRegular) {
          unreached.erase(entry.path);
          ok = queue(r, entry.path, *metadata, root);
          if (!ok || r.removed) return platform::WalkAction::kStop;
        }
      }
      if (++accepted < kWatchWalkLimit) return platform::WalkAction::kContinue;
      cut = true;
      return platform::WalkAction::kStop;
    };
    const auto walked = platform::walk_directory(
        folder, visitor, is_root ? platform::FollowLinks::kYes : platform::FollowLinks::kNo);
    if (!ok || r.removed) return ok;
    if (cut) {
      if (hooks_.request_pass) hooks_.request_pass();
      return true;
    }
    if (!known || (is_root && walked == platform::WalkEnd::kStartUnread)) return true;
    return remove_rows(r, unreached);
  }

  Database& db_;
  const DeliveryHooks& hooks_;
  std::map<std::string, std::unique_ptr<Root>> roots_;
  size_t queued_ = 0;  // writes and removals queued since the last flush
  bool walked_file_ = false;
  std::string error_;
};

}  // namespace

Status handle_event(const std::filesystem::path& db_path, const std::vector<std::string>& roots,
                    const std::vector<std::string>& paths, const EventEmitter& emitter,
                    const DeliveryHooks& hooks) {
  std::vector<std::string> distinct = paths;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

  auto db = open_connection(db_path);
  if (!db) return db.take_error();
  DeliveryWriter writer(*db, hooks);
  bool stored = true;
  for (const std::string& path : distinct) {
    // Such a path has no faithful text to store or delete by: replacement characters would
    // make it another file's row.
    if (!is_valid_utf8(path)) continue;
    const auto root = std::find_if(roots.begin(), roots.end(),
                                   [&](const std::string& r) { return lies_within(path, r); });
    if (root == roots.end()) continue;
    if (!folders_between_may_be_entered(path, *root)) continue;
    if (!writer.apply(path, *root)) {
      stored = false;
      break;
    }
  }
  if (stored) stored = writer.finish();
  // What was stored before a dropped batch stays; the delivery is then tried again whole,
  // which its repeatable writes allow.
  if (writer.changed() && emitter) emitter(kIndexUpdatedEvent, nullptr);
  if (!stored) {
    return fail(writer.error().empty() ? "the changes could not be stored" : writer.error());
  }
  return {};
}

}  // namespace pindor
