// Stores one delivery of the folder watcher: the rows of existing files are queued through a
// FileBatchWriter per scan root, and the paths that are gone queued for removal with the rows
// below them. Once a batch's worth is queued, removals are applied first, then writes, each at
// most a batch per transaction. The watcher hands paths over in byte order, so a path below a
// removed one always comes after it: removals first keep the effect of that order.
//
// A path that exists may have replaced what was there within one debounce (a folder moved
// away and another made in its place, or a file in place of a folder): the rows below it
// that are not of its present contents are removed at once, in batches of their own.
//
// Thread safety: one writer, one thread, one connection (the delivery's).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/database.h"
#include "index/file_batch_writer.h"
#include "platform/file_metadata.h"

namespace pindor {

// What a delivery asks of the watcher that hands it over.
struct DeliveryHooks {
  // Called before a folder is walked, so that what changes inside it from then on is
  // reported; `is_root`: the folder is a scan root (which may be a link to a folder).
  std::function<void(const std::string& folder, bool is_root)> before_walk;
  // Called when a folder had more than kWatchWalkLimit entries: a full pass completes it.
  std::function<void()> request_pass;
};

// Entries a batch walks at most in one new or moved-in folder; the next pass does the rest.
inline constexpr size_t kWatchWalkLimit = 50'000;

class DeliveryWriter {
 public:
  // `scan_roots`: every root of the watcher, oldest first.
  DeliveryWriter(Database& db, const std::vector<std::string>& scan_roots,
                 const DeliveryHooks& hooks)
      : db_(db), scan_roots_(scan_roots), hooks_(hooks) {}

  // Applies one changed path of `root` (the path itself, or one below it with only folders
  // the rules let in between); false once a batch was dropped: the delivery has failed.
  bool apply(const std::string& path, const std::string& root);

  // Stores what is still queued; false when a batch was dropped.
  bool finish() { return flush(); }

  // Rows were written or removed, or a walk reached a regular file.
  bool changed() const;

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

  Root& root_writer(const std::string& root);
  bool queue(Root& r, const std::string& path, const platform::FileMetadata& metadata,
             const std::string& root);
  bool queued_one();
  bool flush();
  bool settle(Root& r, FileBatchWriter::Outcome outcome);
  // Whether another scan root than `root` lies within `folder`.
  bool holds_other_root(std::string_view folder, std::string_view root) const;
  // Whether the row of `path`, recorded under `source_root` and lying within `folder`, is
  // one a delivery of `root` may remove when its walk of the folder did not reach it or the
  // folder is gone. Like a pass, which compares only the rows of its own root, it removes
  // only rows recorded under a root that holds the folder, and none within another root
  // inside the folder: that root's walk enters it its own way (through a link, or below a
  // folder the rules refuse), and a missing root keeps its rows.
  bool removable(std::string_view path, std::string_view source_root, std::string_view folder,
                 std::string_view root) const;
  // The removable rows of paths strictly below `path`, and with `itself` its own row, into
  // `out`; false when they could not be read (nothing is removed then).
  bool removable_rows(const std::string& path, bool itself, const std::string& root,
                      std::unordered_set<std::string>& out);
  bool remove_rows(Root& r, const std::unordered_set<std::string>& paths);
  // Walks an existing folder and queues its files. The removable rows below it (and its own,
  // of a file it replaced) are read first; those the walk does not reach are of files gone
  // (or of names the rules refuse, as a pass finds) and are removed, once the walk has seen
  // the whole folder: one cut at the walk limit is left to a pass, and a root that cannot be
  // listed keeps its rows. A file the walk lists but cannot read keeps its row.
  bool walk(Root& r, const std::string& folder, const std::string& root, bool is_root);

  Database& db_;
  const std::vector<std::string>& scan_roots_;
  const DeliveryHooks& hooks_;
  std::map<std::string, std::unique_ptr<Root>> roots_;
  size_t queued_ = 0;  // writes and removals queued since the last flush
  bool walked_file_ = false;
  std::string error_;
};

}  // namespace pindor
