#include "platform/file_opener.h"

#include <filesystem>

#include "platform/file_manager.h"
#include "platform/file_metadata.h"
#include "platform/process_launcher.h"

namespace pindor {
namespace {

constexpr const char* kOpener = "xdg-open";

// A relative path could be taken for an option of the opener, and no indexed path is
// relative.
bool is_absolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

}  // namespace

Status open_file(const std::string& path) {
  if (!is_absolute(path)) return fail(kFileMovedMessage);
  if (!platform::read_metadata(path, platform::FollowLinks::kYes).ok()) {
    return fail(kFileMovedMessage);
  }
  return platform::launch_detached(kOpener, {path});
}

Status reveal_file(const std::string& path) {
  if (!is_absolute(path)) return fail(kFileMovedMessage);
  // A request that could not be sent falls back to the folder as well: the user still gets
  // to see the file.
  auto shown = platform::show_item_in_file_manager(path);
  if (shown.ok() && *shown == platform::ShowItemResult::kSent) return {};
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return platform::launch_detached(kOpener, {folder.empty() ? std::string("/") : folder.native()});
}

}  // namespace pindor
