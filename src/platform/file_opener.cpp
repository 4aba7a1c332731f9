#include "platform/file_opener.h"

#include <filesystem>

#include "platform/file_manager.h"
#include "platform/file_metadata.h"
#include "platform/link_free_path.h"
#include "platform/process_launcher.h"

namespace pindor {
namespace {

constexpr const char* kOpener = "xdg-open";

// A relative path could be taken for an option of the opener, and no indexed path is
// relative.
bool is_absolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

}  // namespace

bool is_openable_without_links(const std::string& path) {
  if (!is_absolute(path)) return false;
  auto entry = platform::entry_without_links(path);
  if (!entry) return false;
  auto found = platform::read_metadata_at(entry->folder.get(), entry->name.c_str(),
                                          platform::FollowLinks::kNo);
  return found && (found->kind == platform::FileKind::kRegular ||
                   found->kind == platform::FileKind::kDirectory);
}

Status open_file(const std::string& path) {
  if (!is_openable_without_links(path)) return fail(kFileMovedMessage);
  return platform::launch_detached(kOpener, {path});
}

Status reveal_file(const std::string& path) {
  // A file gone from its folder still has its folder shown; a link on the way does not lead
  // the file manager elsewhere.
  if (!is_absolute(path) || platform::first_link_in(path)) return fail(kFileMovedMessage);
  // A request that could not be sent falls back to the folder as well: the user still gets
  // to see the file.
  auto shown = platform::show_item_in_file_manager(path);
  if (shown.ok() && *shown == platform::ShowItemResult::kSent) return {};
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return platform::launch_detached(kOpener, {folder.empty() ? std::string("/") : folder.native()});
}

}  // namespace pindor
