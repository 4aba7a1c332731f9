#include "update/archive_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <locale.h>
#include <sys/stat.h>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "platform/os_error.h"

namespace pindor::update {
namespace {

namespace fs = std::filesystem;

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;
using WriteArchive = std::unique_ptr<archive, decltype(&archive_write_free)>;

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

std::string joined(const std::vector<std::string>& parts, size_t from) {
  std::string out;
  for (size_t i = from; i < parts.size(); ++i) out += (out.empty() ? "" : "/") + parts[i];
  return out;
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

// Where `target`, read from the staged folder `at` (components below `staging`), leads
// through the staged tree, following every symbolic link on the way as the system would;
// none when it leaves the tree or follows more than kMaxHops links. A component that does
// not exist is taken as text.
constexpr int kMaxHops = 40;
std::optional<std::vector<std::string>> resolve_staged(const fs::path& staging,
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
    const fs::path here = staging / joined(at, 0);
    struct stat st;
    if (::lstat(here.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    if (++hops > kMaxHops) return std::nullopt;
    std::error_code ec;
    const std::string link = fs::read_symlink(here, ec).string();
    if (ec) return std::nullopt;
    at.pop_back();
    auto followed = resolve_staged(staging, std::move(at), link, hops);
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

// A failure to write into `staging`, which the caller removes: the system's reason (a full
// disk, a quota) with the folder that stays, else libarchive's text with the names made
// relative to the staging folder.
Error unwritable(archive* out, const fs::path& staging) {
  if (const int err = archive_errno(out); err > 0) {
    return fail(fmt::format("The update could not be unpacked into {}: {}",
                            staging.parent_path().string(), platform::os_error_message(err)));
  }
  const char* raw = archive_error_string(out);
  std::string text = raw ? raw : "unknown error";
  const std::string prefix = staging.string() + "/";
  for (size_t at; (at = text.find(prefix)) != std::string::npos;) text.erase(at, prefix.size());
  return fail(fmt::format("The update could not be unpacked: {}", text));
}

// Every symbolic link of the staged tree, followed through that tree whatever the order its
// entries came in, must stay inside it: a link checked as text alone can still lead out
// through another link ("b -> a/.." with "a -> .").
Status check_staged_links(const fs::path& staging, const std::string& top) {
  std::error_code ec;
  fs::recursive_directory_iterator it(staging, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!it->is_symlink(ec) || ec) continue;
    std::vector<std::string> at;
    for (const auto& part : it->path().lexically_relative(staging).parent_path()) {
      at.push_back(part.string());
    }
    int hops = 0;
    const std::string target = fs::read_symlink(it->path(), ec).string();
    if (ec || !resolve_staged(staging, std::move(at), target, hops)) {
      const std::string name = top + "/" + it->path().lexically_relative(staging).string();
      return unsafe(name, "a symbolic link that leads outside the application folder");
    }
  }
  if (ec) return fail(fmt::format("The unpacked update could not be checked: {}", ec.message()));
  return {};
}

Status unpack(std::string_view bytes, const fs::path& staging, uint64_t max_unpacked_bytes) {
  const Utf8Names utf8_names;
  ReadArchive in(archive_read_new(), archive_read_free);
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  if (archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return fail(
        fmt::format("The update archive could not be read: {}", archive_error_string(in.get())));
  }
  // Names are rewritten to absolute paths inside `staging` after they were checked, so
  // libarchive's own absolute-path refusal cannot be used; its ".." and symlink guards are.
  WriteArchive out(archive_write_disk_new(), archive_write_free);
  archive_write_disk_set_options(
      out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                     ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_NO_OVERWRITE);

  std::optional<std::string> top;
  std::set<std::string> regular_files;  // below the top folder, for hard links
  // Every path made in staging so far, below the top folder, and whether it is a folder: the
  // entries themselves and the folders made as their parents. libarchive's no-overwrite mode
  // skips an existing path and reports success, so a repeated path would be dropped or
  // change what an earlier entry made.
  std::map<std::string, bool> made;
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
    std::string parent;
    for (size_t i = 1; i + 1 < parts->size(); ++i) {
      parent += (parent.empty() ? "" : "/") + (*parts)[i];
      if (auto p = made.find(parent); p != made.end() && !p->second) {
        return unsafe(name, "it lies below an earlier entry that is not a folder");
      }
    }
    if (auto same = made.find(inside); same != made.end() && !(folder && same->second)) {
      return unsafe(name, "an earlier entry has the same path");
    }

    if (hardlink) {
      const auto target = components(hardlink);
      if (!target || (*target)[0] != *top || !regular_files.contains(joined(*target, 1))) {
        return unsafe(name, "a hard link to no earlier file of the archive");
      }
      archive_entry_set_hardlink(entry, (staging / joined(*target, 1)).c_str());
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
    parent.clear();
    for (size_t i = 1; i + 1 < parts->size(); ++i) {
      parent += (parent.empty() ? "" : "/") + (*parts)[i];
      made.emplace(parent, true);
    }
    made[inside] = folder;

    archive_entry_set_pathname(entry, (staging / inside).c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    archive_entry_set_uid(entry, 0);
    archive_entry_set_gid(entry, 0);
    archive_entry_set_uname(entry, nullptr);
    archive_entry_set_gname(entry, nullptr);
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) return unwritable(out.get(), staging);
    if (archive_entry_size(entry) > 0 && !hardlink) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int r = archive_read_data_block(in.get(), &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) return unreadable(in.get());
        if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) {
          return unwritable(out.get(), staging);
        }
      }
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) return unwritable(out.get(), staging);
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK) return unwritable(out.get(), staging);
  if (!top) return fail("The update archive is empty.");
  return check_staged_links(staging, *top);
}

}  // namespace

Status unpack_update_archive(std::string_view archive, const std::filesystem::path& staging,
                             uint64_t max_unpacked_bytes) {
  // Runs in the privileged helper too: whatever a hostile archive makes the library or the
  // standard library throw is one refusal, never an abort that leaves the staging behind.
  try {
    return unpack(archive, staging, max_unpacked_bytes);
  } catch (const std::exception& e) {
    return fail(fmt::format("The update could not be unpacked: {}", e.what()));
  } catch (...) {
    return fail("The update could not be unpacked.");
  }
}

}  // namespace pindor::update
