#include "update/archive_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pindor::update {
namespace {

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

// Whether the link target, read from the link's folder, stays inside the top folder.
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

Error unsafe(std::string_view name, std::string_view why) {
  return fail(fmt::format("The update archive holds an unsafe entry \"{}\": {}.", name, why));
}

}  // namespace

Status unpack_update_archive(std::string_view bytes, const std::filesystem::path& staging) {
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
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) {
      return fail(
          fmt::format("The update archive could not be read: {}", archive_error_string(in.get())));
    }
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    const auto parts = components(name);
    if (!parts) return unsafe(name, "its name is absolute, empty or contains \"..\"");
    if (!top) top = (*parts)[0];
    if ((*parts)[0] != *top) return unsafe(name, "the archive has more than one top folder");
    const std::string inside = joined(*parts, 1);
    const mode_t type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);

    if (hardlink) {
      const auto target = components(hardlink);
      if (!target || (*target)[0] != *top || !regular_files.contains(joined(*target, 1))) {
        return unsafe(name, "a hard link to no earlier file of the archive");
      }
      archive_entry_set_hardlink(entry, (staging / joined(*target, 1)).c_str());
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !resolves_inside(*parts, target)) {
        return unsafe(name, "a symbolic link that leads outside the application folder");
      }
    } else if (type == AE_IFREG) {
      if (inside.empty()) return unsafe(name, "the top entry is not a folder");
      regular_files.insert(inside);
    } else if (type != AE_IFDIR) {
      return unsafe(name, "only folders, files and links may be installed");
    }
    if (type == AE_IFDIR && inside.empty()) continue;  // the staging folder stands for it

    archive_entry_set_pathname(entry, (staging / inside).c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    archive_entry_set_uid(entry, 0);
    archive_entry_set_gid(entry, 0);
    archive_entry_set_uname(entry, nullptr);
    archive_entry_set_gname(entry, nullptr);
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
      return fail(
          fmt::format("The update could not be unpacked: {}", archive_error_string(out.get())));
    }
    if (archive_entry_size(entry) > 0 && !hardlink) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int r = archive_read_data_block(in.get(), &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) {
          return fail(fmt::format("The update archive could not be read: {}",
                                  archive_error_string(in.get())));
        }
        if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) {
          return fail(
              fmt::format("The update could not be unpacked: {}", archive_error_string(out.get())));
        }
      }
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
      return fail(
          fmt::format("The update could not be unpacked: {}", archive_error_string(out.get())));
    }
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK) {
    return fail(
        fmt::format("The update could not be unpacked: {}", archive_error_string(out.get())));
  }
  if (!top) return fail("The update archive is empty.");
  return {};
}

}  // namespace pindor::update
