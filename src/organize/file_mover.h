// Moving one file without ever replacing or losing a file: the small path routines that
// executing a suggestion and undoing it share.
//
// Thread safety: pure functions over the file system; safe from any thread (the file system
// itself is the only shared state).
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/file_operations.h"

namespace pindor {

// "stash", "archive" and "delete" give "stash"; "rename" gives "rename"; anything else
// "move". The text is trimmed and lower-cased first.
std::string normalize_action(std::string_view action);

// Replaces each of " * / : < > ? \ | by '-' and trims white space from both ends.
std::string clean_file_name(std::string_view text);

// `candidate` when nothing exists there, else the first free "stem (n).ext" beside it for n up
// to 9999. A numbered name longer than the volume takes (in bytes) has its stem shortened,
// between two characters and with the extension kept, so that it fits. A lookup error other
// than "no such file" is reported, never taken as free; when every numbered name is taken:
// "Could not find a free name for {candidate}".
Result<std::filesystem::path> unique_destination(
    const std::filesystem::path& candidate,
    platform::FileOperations& ops = platform::system_file_operations());

enum class MoveFailure {
  kNone,
  kDestinationExists,  // something appeared at the destination; nothing was moved
  kOther,
};

// Moves the file `from` to `to`, creating `to`'s missing parent folders. Never replaces an
// existing file: renames without replacing (on volumes without the no-replace flag or hard
// links too, see rename_no_replace), and only when the rename fails because `to` lies on
// another volume, copies into a temporary file beside `to` (never following a link at
// `from`), renames it into place the same way and then removes `from`; a link at `from` is
// moved as a link with the same target text. Before `from` is removed its device, inode (where
// the volume's node numbers last), size and modification time are compared with those read
// before the copy; a difference removes the copy and fails with "{from} changed while it was
// being moved; it was left in place". The file keeps its modification and access times, also
// where the volume stamps the time of the rename or the copy on it (keep_file_times).
// A failure leaves the file at exactly one of the two places (a copy whose source cannot be
// removed is taken back) and returns the error text; `failure` tells a destination that
// appeared meanwhile apart from other errors.
Status move_file_safely(const std::filesystem::path& from, const std::filesystem::path& to,
                        platform::FileOperations& ops = platform::system_file_operations(),
                        MoveFailure* failure = nullptr);

// The steps move_file_safely is made of, for a caller that holds a lock while it places a file
// but not while it copies one across volumes:

// rename_no_replace of `from` to `to` (whose folder exists), the file's times kept.
Status rename_keeping_times(const std::filesystem::path& from, const std::filesystem::path& to,
                            platform::FileOperations& ops, int* error_number = nullptr);

// A copy of a file made beside its destination ahead of a move across volumes.
struct StagedCopy {
  platform::FileMetadata source;  // `from` when the copy began
  // Whether the source's volume keeps node numbers with their files (inode_numbers_last), so
  // that the inode takes part in telling whether the source changed.
  bool inode_lasts = true;
  // The copy's temporary name beside the destination; empty for a link, which is not copied
  // but placed as a new link with the same target text.
  std::filesystem::path temporary;
  std::string content_hash;  // hex BLAKE3 of the bytes copied, when asked for; "" otherwise
};

// Copies `from` (never following a link there) into a new temporary file beside `to`, whose
// folder must exist, with `hashed` hashing the bytes on the way. The copy has the source's mode
// and times.
Result<StagedCopy> stage_copy(const std::filesystem::path& from, const std::filesystem::path& to,
                              platform::FileOperations& ops, bool hashed);
// Whether `from` still shows what it showed when `staged` began: kind, device, size,
// modification time, and inode where the volume's node numbers last.
bool unchanged_since(const StagedCopy& staged, const std::filesystem::path& from,
                     platform::FileOperations& ops);
// Places the staged copy at `to` without replacing anything and gives it the source's times.
// A destination taken meanwhile fails with kDestinationExists and keeps the staged copy for
// another name; on any failure nothing is at `to` that was not there before.
Status place_staged_copy(const StagedCopy& staged, const std::filesystem::path& from,
                         const std::filesystem::path& to, platform::FileOperations& ops,
                         MoveFailure* failure = nullptr);
// Once the copy is placed at `to`: removes `from` when it is unchanged since the copy began;
// otherwise (or when the removal fails) the placed copy goes and the failure is returned. A
// source already gone counts as removed.
Status remove_moved_source(const StagedCopy& staged, const std::filesystem::path& from,
                           const std::filesystem::path& to, platform::FileOperations& ops);
// Removes the staged copy that is not to be placed.
void discard_staged_copy(const StagedCopy& staged, platform::FileOperations& ops);
// "{from} changed while it was being moved; it was left in place".
std::string changed_message(const std::filesystem::path& from);

// Whether `path` holds an empty regular file. rename_no_replace (platform/file_copy.h) claims
// a destination on a volume without hard links with such a file before renaming over it, so a
// run killed between the two leaves one at the place its move was going to. Only there, and
// only while the file being moved is still at its own place, do the interrupted-move settling
// and the undo take one for that claim and remove it: nothing else is lost with an empty file.
bool is_empty_regular_file(const std::filesystem::path& path,
                           platform::FileOperations& ops = platform::system_file_operations());

// Whether `a` and `b` hold one file twice, as a move across volumes killed between linking its
// copy and removing the source leaves it: both regular files (or both links with the same
// target text) that are not the same file (their device and inode pairs differ), with the same
// size and the same bytes. Times and permission bits are not compared: a file system that
// keeps whole seconds, or no permission bits, gives the copy other ones.
bool is_second_copy(const std::filesystem::path& a, const std::filesystem::path& b,
                    platform::FileOperations& ops = platform::system_file_operations());

// Removes the temporary copies (".pindor-move-PID-START-N") in `folder` that a mover killed
// mid-way left behind: those whose PID is no longer a running process of this program started
// at START (a name without START, from an earlier version, is judged by its PID alone). Copies
// of a run still in progress stay. Failures are ignored: a copy that stays only wastes space.
void remove_stale_move_copies(const std::filesystem::path& folder,
                              platform::FileOperations& ops = platform::system_file_operations());

// remove_stale_move_copies once per folder for one run that writes into many folders (or into
// one folder many times): a large folder is listed once, not once per file moved into it.
class StaleCopySweeper {
 public:
  explicit StaleCopySweeper(platform::FileOperations& ops) : ops_(ops) {}
  void sweep(const std::filesystem::path& folder);
  // The folders of both places of one move (a file's former and new paths): a run killed while
  // copying into either may have left its temporary copy there.
  void sweep_both(const std::filesystem::path& one, const std::filesystem::path& other);

 private:
  platform::FileOperations& ops_;
  std::set<std::filesystem::path> swept_;
};

}  // namespace pindor
