#include "update/archive_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace pindor::update {

using platform::UniqueFd;

namespace {

namespace fs = std::filesystem;

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;

// The components of a relative archive name, or none when it is absolute, empty or climbs
// with "..". "." components and empty ones (from "a//b" or a trailing "/") are dropped.
std::optional<std::vector<std::string>> components(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  while (!name.empty()) {
    const size_t slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

// parts[from, to) joined with "/".
std::string joined(const std::vector<std::string>& parts, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) out += (out.empty() ? "" : "/") + parts[i];
  return out;
}

std::string joined(const std::vector<std::string>& parts, size_t from) {
  return joined(parts, from, parts.size());
}

// Whether the link target, read from the link's folder, stays inside the top folder, as text.
// `link` has at least two components (the top entry is always a folder).
bool resolves_inside(const std::vector<std::string>& link, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  std::vector<std::string> at(link.begin() + 1, link.end() - 1);  // below the top folder
  while (!target.empty()) {
    const size_t slash = target.find('/');
    const std::string_view part = target.substr(0, slash);
    if (part == "..") {
      if (at.empty()) return false;
      at.pop_back();
    } else if (!part.empty() && part != ".") {
      at.emplace_back(part);
    }
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  return true;
}

// What an entry made in the staging folder is; links keep their targets.
struct Made {
  enum Kind { folder, file, link } kind;
  std::string target;
};
using MadeTree = std::map<std::string, Made>;  // by path below the top folder

// Where `target`, read from the staged folder `at` (components below the staging folder),
// leads through the staged tree, following every symbolic link on the way as the system would;
// none when it leaves the tree or follows more than kMaxHops links. A component that does not
// exist is taken as text. The tree is what this unpack made, which no one else may change.
constexpr int kMaxHops = 40;
std::optional<std::vector<std::string>> resolve_staged(const MadeTree& made,
                                                       std::vector<std::string> at,
                                                       std::string_view target, int& hops) {
  if (target.empty() || target.front() == '/') return std::nullopt;
  while (!target.empty()) {
    const size_t slash = target.find('/');
    const std::string part(target.substr(0, slash));
    target = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
    if (part == "..") {
      if (at.empty()) return std::nullopt;
      at.pop_back();
      continue;
    }
    if (part.empty() || part == ".") continue;
    at.push_back(part);
    const auto here = made.find(joined(at, 0));
    if (here == made.end() || here->second.kind != Made::link) continue;
    if (++hops > kMaxHops) return std::nullopt;
    at.pop_back();
    auto followed = resolve_staged(made, std::move(at), here->second.target, hops);
    if (!followed) return std::nullopt;
    at = std::move(*followed);
  }
  return at;
}

// libarchive converts the names of pax headers, which are UTF-8, to the calling thread's
// locale, and refuses a name that locale cannot hold: in the helper's "C" locale, or a user's
// LANG=C, every non-ASCII name. While it lives, the thread reads names in a UTF-8 locale,
// whatever the process's.
class Utf8Names {
 public:
  Utf8Names() {
    for (const char* name : {"C.UTF-8", "en_US.UTF-8"}) {
      if ((locale_ = ::newlocale(LC_ALL_MASK, name, nullptr))) break;
    }
    if (locale_) previous_ = ::uselocale(locale_);
  }
  ~Utf8Names() {
    if (!locale_) return;
    ::uselocale(previous_);
    ::freelocale(locale_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t locale_ = nullptr;
  locale_t previous_ = nullptr;
};

Error unsafe(std::string_view name, std::string_view why) {
  return fail(fmt::format("The update archive holds an unsafe entry \"{}\": {}.", name, why));
}

Error unreadable(archive* in) {
  return fail(fmt::format("The update archive could not be read: {}", archive_error_string(in)));
}

// Every symbolic link of the staged tree, followed through that tree whatever the order its
// entries came in, must stay inside it: a link checked as text alone can still lead out
// through another link ("b -> a/.." with "a -> .").
Status check_staged_links(const MadeTree& made, const std::string& top) {
  for (const auto& [path, entry] : made) {
    if (entry.kind != Made::link) continue;
    auto at = *components(path);
    at.pop_back();
    int hops = 0;
    if (!resolve_staged(made, std::move(at), entry.target, hops)) {
      return unsafe(top + "/" + path, "a symbolic link that leads outside the application folder");
    }
  }
  return {};
}

// The mode and times a folder gets once everything inside it is made.
struct FolderFixup {
  mode_t mode = 0755;
  timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
};

// The access and modification times of `entry`, each left as it is when the archive has none.
void entry_times(archive_entry* entry, timespec times[2]) {
  times[0] = {0, UTIME_OMIT};
  times[1] = {0, UTIME_OMIT};
  if (archive_entry_atime_is_set(entry)) {
    times[0] = {archive_entry_atime(entry), archive_entry_atime_nsec(entry)};
  }
  if (archive_entry_mtime_is_set(entry)) {
    times[1] = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
  }
}

// The staging folder being filled: every entry is made through the descriptor of its folder,
// which is opened from the staging folder's one component at a time without following links.
class StagedTree {
 public:
  StagedTree(int root, fs::path shown) : root_(root), shown_(std::move(shown)) {}

  // The folder parts[0, count) below the staging folder, kept open for the next entries of
  // the same folder; -1 with errno set when it cannot be opened.
  int folder(const std::vector<std::string>& parts, size_t count) {
    const std::string path = joined(parts, 0, count);
    if (!cached_.ok() || path != cached_path_) {
      cached_ = open_below(parts, count);
      cached_path_ = path;
      if (!cached_.ok()) return -1;
    }
    return cached_.get();
  }

  UniqueFd open_below(const std::vector<std::string>& parts, size_t count) const {
    UniqueFd at(::fcntl(root_, F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; i < count && at.ok(); ++i) {
      at = UniqueFd(
          ::openat(at.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return at;
  }

  // A failure to write into the staging folder, which the caller removes: the system's reason
  // (a full disk, a quota) with the folder that stays.
  Error unwritable(int err) const {
    return fail(fmt::format("The update could not be unpacked into {}: {}",
                            shown_.parent_path().string(), platform::os_error_message(err)));
  }

  // Gives every folder its mode and times, deepest first, so that a folder closed to its owner
  // is closed after everything inside it.
  Status apply(const std::map<std::string, FolderFixup>& fixups) {
    cached_.reset();
    std::vector<std::pair<size_t, const std::string*>> order;
    for (const auto& [path, fixup] : fixups) {
      order.emplace_back(std::count(path.begin(), path.end(), '/'), &path);
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : *a.second > *b.second;
    });
    for (const auto& [depth, path] : order) {
      const auto parts = *components(*path);
      const UniqueFd fd = open_below(parts, parts.size());
      const FolderFixup& fixup = fixups.at(*path);
      if (!fd.ok() || ::fchmod(fd.get(), fixup.mode) != 0 ||
          ::futimens(fd.get(), fixup.times) != 0) {
        return unwritable(errno);
      }
    }
    return {};
  }

 private:
  int root_;
  fs::path shown_;
  std::string cached_path_;
  UniqueFd cached_;
};

// Writes the data of the current entry of `in` into the new file `fd` and gives it its size;
// 0, the errno of a write, or -1 when the archive could not be read.
int write_data(archive* in, int fd, la_int64_t size) {
  const void* block = nullptr;
  size_t length = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int r = archive_read_data_block(in, &block, &length, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return -1;
    const char* bytes = static_cast<const char*>(block);
    while (length > 0) {
      const ssize_t n = ::pwrite(fd, bytes, length, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? errno : EIO;
      bytes += n;
      length -= static_cast<size_t>(n);
      offset += n;
    }
  }
  // A file that ends in a hole.
  if (size > 0 && ::ftruncate(fd, size) != 0) return errno;
  return 0;
}

Status unpack(std::string_view bytes, int staging, const fs::path& shown,
              uint64_t max_unpacked_bytes, const std::function<void(UnpackStep)>& between) {
  const Utf8Names utf8_names;
  ReadArchive in(archive_read_new(), archive_read_free);
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  if (archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return fail(
        fmt::format("The update archive could not be read: {}", archive_error_string(in.get())));
  }
  StagedTree tree(staging, shown);

  std::optional<std::string> top;
  std::set<std::string> regular_files;  // below the top folder, for hard links
  // Every path made in staging so far, below the top folder: the entries themselves and the
  // folders made as their parents. A repeated path would drop or change what an earlier entry
  // made.
  MadeTree made;
  std::map<std::string, FolderFixup> fixups;
  uint64_t unpacked_bytes = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return unreadable(in.get());
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    const char* hardlink = archive_entry_hardlink(entry);
    const char* symlink = archive_entry_symlink(entry);
    // Names in formats that do not say their encoding (GNU, ustar, pax with raw bytes) are
    // taken as they are, and must be UTF-8 too.
    if (!is_valid_utf8(name) || (hardlink && !is_valid_utf8(hardlink)) ||
        (symlink && !is_valid_utf8(symlink))) {
      return unsafe(lossy_utf8(name), "its name or its link's target is not UTF-8");
    }
    const auto parts = components(name);
    if (!parts) return unsafe(name, "its name is absolute, empty or contains \"..\"");
    if (!top) top = (*parts)[0];
    if ((*parts)[0] != *top) return unsafe(name, "the archive has more than one top folder");
    const std::string inside = joined(*parts, 1);
    const mode_t type = archive_entry_filetype(entry);
    const bool folder = type == AE_IFDIR && !hardlink;

    if (inside.empty()) {
      // The staging folder stands for the top folder; anything else there (a file, a link to
      // elsewhere, a hard link whose name would be the staging folder) is refused.
      if (!folder) return unsafe(name, "the top entry is not a folder");
      continue;
    }
    for (size_t i = 2; i < parts->size(); ++i) {
      if (auto p = made.find(joined(*parts, 1, i));
          p != made.end() && p->second.kind != Made::folder) {
        return unsafe(name, "it lies below an earlier entry that is not a folder");
      }
    }
    const auto same = made.find(inside);
    if (same != made.end() && !(folder && same->second.kind == Made::folder)) {
      return unsafe(name, "an earlier entry has the same path");
    }

    std::vector<std::string> hardlink_target;
    if (hardlink) {
      const auto target = components(hardlink);
      if (!target || (*target)[0] != *top || !regular_files.contains(joined(*target, 1))) {
        return unsafe(name, "a hard link to no earlier file of the archive");
      }
      hardlink_target.assign(target->begin() + 1, target->end());
    } else if (type == AE_IFLNK) {
      if (!symlink || !resolves_inside(*parts, symlink)) {
        return unsafe(name, "a symbolic link that leads outside the application folder");
      }
    } else if (type == AE_IFREG) {
      // Counted from the declared size before anything of it is written.
      const la_int64_t size = archive_entry_size(entry);
      unpacked_bytes += size > 0 ? static_cast<uint64_t>(size) : 0;
      if (unpacked_bytes > max_unpacked_bytes) {
        return fail(fmt::format("The update archive unpacks to more than {}.",
                                max_unpacked_bytes % (uint64_t{1} << 30) == 0
                                    ? fmt::format("{} GiB", max_unpacked_bytes >> 30)
                                    : fmt::format("{} bytes", max_unpacked_bytes)));
      }
      regular_files.insert(inside);
    } else if (type != AE_IFDIR) {
      return unsafe(name, "only folders, files and links may be installed");
    }

    // The parents the archive did not name, as folders of mode 0755.
    const std::vector<std::string> below(parts->begin() + 1, parts->end());
    for (size_t i = 1; i < below.size(); ++i) {
      const std::string parent = joined(below, 0, i);
      if (made.contains(parent)) continue;
      const int at = tree.folder(below, i - 1);
      if (at < 0 || ::mkdirat(at, below[i - 1].c_str(), 0700) != 0) return tree.unwritable(errno);
      made[parent] = {Made::folder, ""};
      fixups[parent] = FolderFixup{};
    }
    const int at = tree.folder(below, below.size() - 1);
    if (at < 0) return tree.unwritable(errno);
    const char* leaf = below.back().c_str();
    const mode_t mode = archive_entry_perm(entry) & 0755;
    timespec times[2];
    entry_times(entry, times);
    if (folder) {
      // A folder named again takes the later entry's mode and times.
      if (same == made.end() && ::mkdirat(at, leaf, 0700) != 0) return tree.unwritable(errno);
      made[inside] = {Made::folder, ""};
      fixups[inside] = {mode, {times[0], times[1]}};
    } else if (hardlink) {
      const UniqueFd from = tree.open_below(hardlink_target, hardlink_target.size() - 1);
      if (!from.ok() || ::linkat(from.get(), hardlink_target.back().c_str(), at, leaf, 0) != 0) {
        return tree.unwritable(errno);
      }
      made[inside] = {Made::file, ""};
    } else if (type == AE_IFLNK) {
      if (::symlinkat(symlink, at, leaf) != 0) return tree.unwritable(errno);
      ::utimensat(at, leaf, times, AT_SYMLINK_NOFOLLOW);
      made[inside] = {Made::link, symlink};
    } else {
      const UniqueFd file(
          ::openat(at, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!file.ok()) return tree.unwritable(errno);
      const la_int64_t size = archive_entry_size(entry);
      if (const int err = size > 0 ? write_data(in.get(), file.get(), size) : 0; err != 0) {
        return err < 0 ? unreadable(in.get()) : tree.unwritable(err);
      }
      if (::fchmod(file.get(), mode) != 0 || ::futimens(file.get(), times) != 0) {
        return tree.unwritable(errno);
      }
      made[inside] = {Made::file, ""};
    }
    if (between) between(UnpackStep::entry_made);
  }
  if (!top) return fail("The update archive is empty.");
  if (auto s = check_staged_links(made, *top); !s) return s;
  if (between) between(UnpackStep::entries_written);
  return tree.apply(fixups);
}

}  // namespace

Status unpack_update_archive(std::string_view archive, int staging, const fs::path& shown,
                             uint64_t max_unpacked_bytes,
                             const std::function<void(UnpackStep)>& between) {
  // Runs in the privileged helper too: whatever a hostile archive makes the library or the
  // standard library throw is one refusal, never an abort that leaves the staging behind.
  try {
    return unpack(archive, staging, shown, max_unpacked_bytes, between);
  } catch (const std::exception& e) {
    return fail(fmt::format("The update could not be unpacked: {}", e.what()));
  } catch (...) {
    return fail("The update could not be unpacked.");
  }
}

}  // namespace pindor::update
