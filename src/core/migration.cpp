/*
 * Copies the regular files of a sibling folder into the data folder while the new database file
 * there is absent, renaming the database's name wherever it appears in a file name. Each file is
 * first copied to a hidden temporary name that carries the process id. It is then sorted as an
 * ordinary file, a write-ahead companion or the database, and renamed into place without replacing
 * anything, in that order.
 */
#include "core/migration.h"

#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

#include "base/utf8.h"
#include "platform/file_copy.h"
#include "platform/file_metadata.h"
#include "platform/private_files.h"

namespace pindor {
namespace {

namespace fs = std::filesystem;
using platform::FileKind;
using platform::FollowLinks;

constexpr std::string_view kFormerName = "lumicor.sqlite";
constexpr std::string_view kNewName = "pindor.sqlite";

// Every occurrence is replaced; the search resumes past the inserted name, so replaced text is
// never scanned again.
std::string renamed(std::string name) {
  for (size_t at = name.find(kFormerName); at != std::string::npos;
       at = name.find(kFormerName, at + kNewName.size())) {
    name.replace(at, kFormerName.size(), kNewName);
  }
  return name;
}

bool entry_exists(const fs::path& p) { return platform::read_metadata(p, FollowLinks::kNo).ok(); }

struct Staged {
  fs::path temp;
  fs::path target;
};

}  // namespace

void migrate_from_lumicor(const fs::path& data_folder, const FileCopier& copy) {
  const FileCopier copier = copy ? copy : FileCopier(platform::copy_file_exclusive);
  const fs::path parent = data_folder.parent_path();
  // A data folder at the file-system root has no sibling folder to migrate from.
  if (parent.empty() || parent == data_folder) return;
  const fs::path former = parent / "com.moravent.lumicor";
  // An existing database, even one reached through a link, means there is nothing to migrate.
  if (platform::read_metadata(data_folder / kNewName, FollowLinks::kYes).ok()) return;
  auto former_meta = platform::read_metadata(former, FollowLinks::kYes);
  if (!former_meta || former_meta->kind != FileKind::kDirectory) return;
  if (!platform::create_private_folders(data_folder)) return;

  std::error_code ec;
  fs::directory_iterator it(former, ec);
  if (ec) return;
  std::vector<Staged> others, companions;
  std::optional<Staged> database;
  // Temporary names carry the process id, so two processes migrating at the same time use
  // different names.
  const std::string temp_tag = ".migrating-" + std::to_string(::getpid());
  for (const fs::directory_entry& entry : it) {
    auto meta = platform::read_metadata(entry.path(), FollowLinks::kYes);
    if (!meta || meta->kind != FileKind::kRegular) continue;
    const std::string name = renamed(lossy_utf8(entry.path().filename().native()));
    const fs::path target = data_folder / name;
    // An existing entry of any kind, not followed through links, is never overwritten.
    if (entry_exists(target)) continue;
    const fs::path temp = data_folder / ("." + name + temp_tag);
    fs::remove(temp, ec);  // a leftover of an earlier start that was cut short
    if (!copier(entry.path(), temp)) {
      fs::remove(temp, ec);
      continue;
    }
    Staged staged{temp, target};
    if (name == kNewName) {
      database = staged;
    } else if (name == std::string(kNewName) + "-wal" || name == std::string(kNewName) + "-shm") {
      companions.push_back(staged);
    } else {
      others.push_back(staged);
    }
  }

  auto place = [&](const Staged& s) {
    // A failed rename, such as when an entry has appeared at the target in the meantime, discards
    // the temporary copy.
    if (!platform::rename_no_replace(s.temp, s.target)) fs::remove(s.temp, ec);
  };
  for (const auto& s : others) place(s);
  // A write-ahead log only belongs in place beside the database it came with.
  for (const auto& s : companions) {
    if (database) {
      place(s);
    } else {
      fs::remove(s.temp, ec);
    }
  }
  if (database) place(*database);
}

}  // namespace pindor
