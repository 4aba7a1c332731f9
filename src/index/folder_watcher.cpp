#include "index/folder_watcher.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/utf8.h"
#include "core/file_database.h"
#include "index/delivery_writer.h"
#include "index/indexer.h"
#include "index/recording_root.h"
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
      if (!events) {
        if (stop.load()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      // What this read brought is noted even when the watcher is told to go meanwhile: the
      // kernel hands each change over once, and its successor was built after it.
      const auto now = settings.timing.clock();
      for (const auto& event : events->events) note(event, now);
      if (events->overflowed) overflowed();
      if (stop.load()) break;
      deliver(settings.timing.clock(), false);
    }
    // Changes seen but not yet due, and those still queued in the kernel, are applied before
    // the watcher goes; its successor only sees what happens from now on.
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

Status handle_event(const std::filesystem::path& db_path, const std::vector<std::string>& roots,
                    const std::vector<std::string>& paths, const EventEmitter& emitter,
                    const DeliveryHooks& hooks) {
  std::vector<std::string> distinct = paths;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

  auto db = open_connection(db_path);
  if (!db) return db.take_error();
  DeliveryWriter writer(*db, roots, hooks);
  bool stored = true;
  for (const std::string& path : distinct) {
    // Such a path has no faithful text to store or delete by: replacement characters would
    // make it another file's row.
    if (!is_valid_utf8(path)) continue;
    const std::string* root = recording_root(path, roots);
    if (root == nullptr) continue;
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
