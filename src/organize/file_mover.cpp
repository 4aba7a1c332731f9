#include "organize/file_mover.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "base/search_text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "platform/link_free_path.h"
#include "platform/running_program.h"

namespace pindor {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxNumberedNames = 9999;

// Is the place free? Only "no such file" counts as free; a dangling link or anything else
// that a lookup can see is taken, and a lookup that fails otherwise is an error.
Result<bool> is_free(const fs::path& path, platform::FileOperations& ops) {
  int err = 0;
  auto metadata = ops.metadata(path, platform::FollowLinks::kNo, &err);
  if (metadata) return false;
  if (err == ENOENT) return true;
  return metadata.take_error();
}

constexpr std::string_view kTemporaryPrefix = ".pindor-move-";

// A name for the temporary copy beside the destination that no other mover picks. It does
// not repeat the file's name, which may already be as long as a name can be. The process id
// and start time in it tell a copy left by a killed run from one still being written, also
// once the id has gone to another process.
fs::path temporary_beside(const fs::path& destination) {
  static std::atomic<unsigned> counter{0};
  const auto name = fmt::format("{}{}-{}-{}", kTemporaryPrefix, ::getpid(),
                                platform::own_start_time(), counter.fetch_add(1));
  return destination.parent_path() / name;
}

// The run that wrote a temporary copy: its process id and, in names of this version, the
// process's start time.
struct TemporaryOwner {
  pid_t pid = 0;
  std::optional<uint64_t> start_time;
};

// The owner of a temporary copy's name ".pindor-move-PID-START-N" (or ".pindor-move-PID-N", as
// earlier versions named them); none for any other name.
std::optional<TemporaryOwner> temporary_owner(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix)) return std::nullopt;
  name.remove_prefix(kTemporaryPrefix.size());
  std::vector<uint64_t> numbers;
  for (;;) {
    const size_t dash = name.find('-');
    const std::string_view part = name.substr(0, dash);
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    numbers.push_back(value);
    if (dash == std::string_view::npos) break;
    name.remove_prefix(dash + 1);
  }
  if (numbers.size() != 2 && numbers.size() != 3) return std::nullopt;
  if (numbers[0] > static_cast<uint64_t>(std::numeric_limits<pid_t>::max())) return std::nullopt;
  TemporaryOwner owner{static_cast<pid_t>(numbers[0]), std::nullopt};
  if (numbers.size() == 3) owner.start_time = numbers[1];
  return owner;
}

// Whether `b` is the file `a` was: the same kind, size and modification time to the nanosecond,
// on the same device and, where the volume's node numbers last (`by_inode`), the same inode.
bool same_file_state(const platform::FileMetadata& a, const platform::FileMetadata& b,
                     bool by_inode) {
  return a.kind == b.kind && a.device == b.device && (!by_inode || a.inode == b.inode) &&
         a.size_bytes == b.size_bytes && a.modified_ns == b.modified_ns;
}

// The last look before the source is removed: a file written, replaced or renamed over since
// `before` was read would lose what the copy missed, so the copy at `to` goes instead. A source
// that is gone has nothing left to remove, and the copy is what remains of it.
Status remove_source_if_unchanged(const fs::path& from, const fs::path& to,
                                  const platform::FileMetadata& before, bool by_inode,
                                  platform::FileOperations& ops) {
  int err = 0;
  auto now = ops.metadata(from, platform::FollowLinks::kNo, &err);
  if (!now && err == ENOENT) return {};
  if (!now || !same_file_state(before, *now, by_inode)) {
    (void)ops.remove_file(to);
    return now ? fail(changed_message(from)) : Status(now.take_error());
  }
  if (auto removed = ops.remove_file(from); !removed) {
    // The source is still there: take the copy back so the file lives in one place only.
    (void)ops.remove_file(to);
    return removed;
  }
  return {};
}

// A link is moved as itself, as a rename on one volume would: a new link with the same target
// text, which never replaces anything.
Status place_link(const fs::path& from, const fs::path& to, const platform::FileMetadata& before,
                  platform::FileOperations& ops, MoveFailure* failure) {
  auto target = ops.read_link(from);
  if (!target) return target.take_error();
  int err = 0;
  if (auto made = ops.create_symlink(*target, to, &err); !made) {
    if (err == EEXIST && failure) *failure = MoveFailure::kDestinationExists;
    return made;
  }
  (void)ops.keep_times(to, before);
  return {};
}

// `text` cut to at most `bytes` bytes, between two characters.
std::string_view cut_to_bytes(std::string_view text, size_t bytes) {
  size_t end = 0;
  while (end < text.size()) {
    const size_t length = decode_utf8_at(text, end).length;
    if (end + length > bytes) break;
    end += length;
  }
  return text.substr(0, end);
}

// "stem (n).extension", or "stem (n)" without an extension. A name too long for the volume
// (`longest` bytes) has its stem shortened, between two characters, so that the number and the
// extension fit; an extension too long to leave room for any of the stem is shortened with it.
std::string numbered_name(const std::string& stem, const std::optional<std::string>& extension,
                          int n, size_t longest) {
  const std::string number = fmt::format(" ({})", n);
  const std::string tail = extension ? number + "." + *extension : number;
  if (stem.size() + tail.size() <= longest) return stem + tail;
  if (tail.size() < longest) return std::string(cut_to_bytes(stem, longest - tail.size())) + tail;
  const std::string whole = extension ? stem + "." + *extension : stem;
  const size_t room = longest > number.size() ? longest - number.size() : 0;
  return std::string(cut_to_bytes(whole, room)) + number;
}

}  // namespace

std::string changed_message(const fs::path& path) {
  return fmt::format("{} changed while it was being moved; it was left in place",
                     lossy_utf8(path.string()));
}

bool is_empty_regular_file(const fs::path& path, platform::FileOperations& ops) {
  auto metadata = ops.metadata(path, platform::FollowLinks::kNo);
  return metadata && metadata->kind == platform::FileKind::kRegular && metadata->size_bytes == 0;
}

bool is_second_copy(const fs::path& a, const fs::path& b, platform::FileOperations& ops) {
  auto first = ops.metadata(a, platform::FollowLinks::kNo);
  auto second = ops.metadata(b, platform::FollowLinks::kNo);
  if (!first || !second || first->kind != second->kind) return false;
  if (first->device == second->device && first->inode == second->inode) return false;
  if (first->kind == platform::FileKind::kSymlink) {
    auto x = ops.read_link(a);
    auto y = ops.read_link(b);
    return x && y && *x == *y;
  }
  return first->kind == platform::FileKind::kRegular && first->size_bytes == second->size_bytes &&
         ops.same_contents(a, b);
}

std::string normalize_action(std::string_view action) {
  const std::string word = unicode_lower(trim_white_space(action));
  if (word == "stash" || word == "archive" || word == "delete") return "stash";
  if (word == "rename") return "rename";
  return "move";
}

std::string clean_file_name(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    switch (c) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
        c = '-';
        break;
      default:
        break;
    }
  }
  return std::string(trim_white_space(out));
}

Result<fs::path> unique_destination(const fs::path& candidate, platform::FileOperations& ops) {
  auto free = is_free(candidate, ops);
  if (!free) return free.take_error();
  if (*free) return candidate;

  const fs::path folder = candidate.parent_path();
  const std::string name = candidate.filename().string();
  std::string stem = name;
  std::optional<std::string> extension;
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot != 0) {
    stem = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
  if (stem.empty() || !is_valid_utf8(stem)) stem = "file";
  if (extension && !is_valid_utf8(*extension)) extension.reset();

  const size_t longest = ops.longest_name(folder);
  for (int n = 1; n <= kMaxNumberedNames; ++n) {
    fs::path next = folder / numbered_name(stem, extension, n, longest);
    auto next_free = is_free(next, ops);
    if (!next_free) return next_free.take_error();
    if (*next_free) return next;
  }
  return fail(fmt::format("Could not find a free name for {}", lossy_utf8(candidate.string())));
}

Result<StagedCopy> stage_copy(const fs::path& from, const fs::path& to,
                              platform::FileOperations& ops, bool hashed) {
  StagedCopy staged;
  auto before = ops.metadata(from, platform::FollowLinks::kNo);
  if (!before) return before.take_error();
  staged.source = *before;
  staged.inode_lasts = ops.inode_numbers_last(from);
  if (before->kind == platform::FileKind::kSymlink) return staged;
  staged.temporary = temporary_beside(to);
  platform::FileHash hash{};
  if (auto copied = ops.copy_file_exclusive(from, staged.temporary, platform::FollowLinks::kNo,
                                            hashed ? &hash : nullptr);
      !copied) {
    return copied.take_error();
  }
  if (hashed) staged.content_hash = platform::hex_text(hash);
  return staged;
}

bool unchanged_since(const StagedCopy& staged, const fs::path& from,
                     platform::FileOperations& ops) {
  auto now = ops.metadata(from, platform::FollowLinks::kNo);
  return now && same_file_state(staged.source, *now, staged.inode_lasts);
}

Status place_staged_copy(const StagedCopy& staged, const fs::path& from, const fs::path& to,
                         platform::FileOperations& ops, MoveFailure* failure) {
  if (failure) *failure = MoveFailure::kOther;
  if (staged.temporary.empty()) {
    if (auto placed = place_link(from, to, staged.source, ops, failure); !placed) return placed;
  } else {
    int err = 0;
    if (auto placed = ops.rename_no_replace(staged.temporary, to, &err); !placed) {
      if (err == EEXIST && failure) *failure = MoveFailure::kDestinationExists;
      return placed;
    }
    // The rename may have stamped the current time (FAT through FUSE does).
    (void)ops.keep_times(to, staged.source);
  }
  if (failure) *failure = MoveFailure::kNone;
  return {};
}

Status remove_moved_source(const StagedCopy& staged, const fs::path& from, const fs::path& to,
                           platform::FileOperations& ops) {
  return remove_source_if_unchanged(from, to, staged.source, staged.inode_lasts, ops);
}

void discard_staged_copy(const StagedCopy& staged, platform::FileOperations& ops) {
  if (!staged.temporary.empty()) (void)ops.remove_file(staged.temporary);
}

Status rename_keeping_times(const fs::path& from, const fs::path& to, platform::FileOperations& ops,
                            int* error_number) {
  // The times to give back: a rename on FAT through FUSE stamps the current time.
  auto before = ops.metadata(from, platform::FollowLinks::kNo);
  auto renamed = ops.rename_no_replace(from, to, error_number);
  if (renamed && before) (void)ops.keep_times(to, *before);
  return renamed;
}

Status move_file_safely(const fs::path& from, const fs::path& to, platform::FileOperations& ops,
                        MoveFailure* failure) {
  if (failure) *failure = MoveFailure::kOther;
  if (to.has_parent_path()) {
    if (auto made = ops.create_directories(to.parent_path()); !made) return made;
  }
  int err = 0;
  auto renamed = rename_keeping_times(from, to, ops, &err);
  if (renamed) {
    if (failure) *failure = MoveFailure::kNone;
    return {};
  }
  if (err == EEXIST) {
    if (failure) *failure = MoveFailure::kDestinationExists;
    return renamed;
  }
  // Only another volume calls for a copy; any other refusal (permission, a missing source)
  // would make the copy fail or, worse, succeed where the move should not.
  if (err != EXDEV) return renamed;
  auto staged = stage_copy(from, to, ops, false);
  if (!staged) return staged.take_error();
  if (auto placed = place_staged_copy(*staged, from, to, ops, failure); !placed) {
    discard_staged_copy(*staged, ops);
    return placed;
  }
  if (auto removed = remove_moved_source(*staged, from, to, ops); !removed) {
    if (failure) *failure = MoveFailure::kOther;
    return removed;
  }
  return {};
}

void remove_stale_move_copies(const fs::path& folder, platform::FileOperations& ops) {
  // Listed through the folder reached without links: a folder swapped for a link is not swept.
  auto names = platform::list_folder_without_links(folder);
  if (!names) return;
  for (const std::string& name : *names) {
    const fs::path path = folder / name;
    const auto owner = temporary_owner(name);
    if (!owner || platform::is_running_instance_of_this_program(owner->pid, owner->start_time)) {
      continue;
    }
    auto metadata = ops.metadata(path, platform::FollowLinks::kNo);
    if (metadata && metadata->kind == platform::FileKind::kRegular) (void)ops.remove_file(path);
  }
}

void StaleCopySweeper::sweep(const fs::path& folder) {
  if (folder.empty() || !swept_.insert(folder).second) return;
  remove_stale_move_copies(folder, ops_);
}

void StaleCopySweeper::sweep_both(const fs::path& one, const fs::path& other) {
  sweep(one.parent_path());
  sweep(other.parent_path());
}

}  // namespace pindor
