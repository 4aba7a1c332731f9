/*
 * Checks whether two names in one folder reach the same entry. The order is a byte comparison,
 * then metadata for both without following links, then a folder listing that rules out a sibling
 * with exactly the other name, and last node identity or a loose match of name, kind, size and
 * time.
 */
#include "platform/same_entry.h"

#include <system_error>

#include "base/unicode.h"

namespace pindor::platform {
namespace {

namespace fs = std::filesystem;

// Whether `folder` lists an entry named exactly `name`; a listing that fails counts as yes.
bool lists_exactly(const fs::path& folder, const fs::path& name) {
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == name) return true;
  }
  // ec is set when the folder cannot be opened or read; returning true here makes names_same_entry
  // answer no.
  return static_cast<bool>(ec);
}

}  // namespace

bool names_same_entry(const fs::path& file, const fs::path& other, FileOperations& ops) {
  if (file.filename() == other.filename()) return true;
  auto found = ops.metadata(other, FollowLinks::kNo);
  if (!found) return false;
  auto own = ops.metadata(file, FollowLinks::kNo);
  if (!own) return false;
  if (lists_exactly(other.parent_path(), other.filename())) return false;
  if (own->device == found->device && own->inode == found->inode) return true;
  return same_text_ignoring_case_and_form(file.filename().string(), other.filename().string()) &&
         own->kind == found->kind && own->size_bytes == found->size_bytes &&
         own->modified_ns == found->modified_ns;
}

}  // namespace pindor::platform
