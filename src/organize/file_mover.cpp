#include "organize/file_mover.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/unicode.h"
#include "platform/utf8.h"
#include "search/search_text.h"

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

// A name for the temporary copy beside the destination that no other mover picks. It does
// not repeat the file's name, which may already be as long as a name can be.
fs::path temporary_beside(const fs::path& destination) {
  static std::atomic<unsigned> counter{0};
  const auto name = fmt::format(".pindor-move-{}-{}", ::getpid(), counter.fetch_add(1));
  return destination.parent_path() / name;
}

Status move_by_copy(const fs::path& from, const fs::path& to, platform::FileOperations& ops,
                    MoveFailure* failure) {
  const fs::path temporary = temporary_beside(to);
  if (auto copied = ops.copy_file_exclusive(from, temporary); !copied) return copied;
  int err = 0;
  if (auto linked = ops.rename_no_replace(temporary, to, &err); !linked) {
    (void)ops.remove_file(temporary);
    if (err == EEXIST && failure) *failure = MoveFailure::kDestinationExists;
    return linked;
  }
  if (auto removed = ops.remove_file(from); !removed) {
    // The source is still there: take the copy back so the file lives in one place only.
    (void)ops.remove_file(to);
    return removed;
  }
  return {};
}

}  // namespace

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
  if (stem.empty() || !platform::is_valid_utf8(stem)) stem = "file";
  if (extension && !platform::is_valid_utf8(*extension)) extension.reset();

  for (int n = 1; n <= kMaxNumberedNames; ++n) {
    const std::string numbered = extension ? fmt::format("{} ({}).{}", stem, n, *extension)
                                           : fmt::format("{} ({})", stem, n);
    fs::path next = folder / numbered;
    auto next_free = is_free(next, ops);
    if (!next_free) return next_free.take_error();
    if (*next_free) return next;
  }
  return fail(
      fmt::format("Could not find a free name for {}", platform::lossy_utf8(candidate.string())));
}

Status move_file_safely(const fs::path& from, const fs::path& to, platform::FileOperations& ops,
                        MoveFailure* failure) {
  if (failure) *failure = MoveFailure::kOther;
  if (to.has_parent_path()) {
    if (auto made = ops.create_directories(to.parent_path()); !made) return made;
  }
  int err = 0;
  auto renamed = ops.rename_no_replace(from, to, &err);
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
  auto copied = move_by_copy(from, to, ops, failure);
  if (copied && failure) *failure = MoveFailure::kNone;
  return copied;
}

bool lies_under_root(std::string_view path, std::string_view root) {
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  if (root.empty()) return true;
  if (!path.starts_with(root)) return false;
  if (path.size() == root.size()) return true;
  return root.back() == '/' || path[root.size()] == '/';
}

}  // namespace pindor
