/*
 * Walks from the helper file up to "/" with lstat, so a link on the way is not followed but fails
 * the kind test. Each step must be root's and closed to group and other writes, except that a
 * sticky folder four or more levels up may be writable.
 */
#include "update/root_only_chain.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/os_error.h"

namespace pindor::update {

Status check_root_only_chain(const std::filesystem::path& helper) {
  const auto unsafe = [](const std::filesystem::path& at) {
    return fail(fmt::format(
        "Pindor can't update itself here safely: {} can be changed by other users. Update it "
        "with administrator rights another way, or move it to a folder of its own.",
        at.string()));
  };
  if (!helper.is_absolute()) return unsafe(helper);
  // 0 the helper, 1 libexec, 2 the application folder, 3 the folder that holds it, 4 and on
  // the folders above.
  int depth = 0;
  for (std::filesystem::path at = helper;; at = at.parent_path(), ++depth) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) {
      return fail(fmt::format("{}: {}", at.string(), platform::os_error_message(errno)));
    }
    const bool kind = depth == 0 ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
    const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const bool sticky_above = depth >= 4 && (st.st_mode & S_ISVTX) != 0;
    if (!kind || st.st_uid != 0 || (others_write && !sticky_above)) return unsafe(at);
    // Ends after "/" is checked, whose parent is itself: /opt/app/libexec/helper takes five steps,
    // with "/" at depth four.
    if (at == at.parent_path() || at.parent_path().empty()) break;
  }
  return {};
}

}  // namespace pindor::update
