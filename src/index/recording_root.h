// Which scan root records a path: the rule that the folder watcher applies to every changed
// path, that the removal of a root's rows applies to the rows another root still covers, and
// that reads apply to rows left of removed roots. So a row is kept, and shown, under exactly
// the root whose watcher would write it.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pindor {

// The root, of `roots` (oldest first), that records `path`. A root itself is recorded as that
// root (it is entered through a link, and kept when it is no folder now), even inside an older
// one. Any other path belongs to the first root, oldest first, that holds it with only folders
// the skip rules let in between (should_enter_name of each; the last component is not tested):
// so a root inside a folder an outer root refuses (its "node_modules" or a hidden folder)
// records what lies in it, and the outer root does not. None: no root records the path.
const std::string* recording_root(std::string_view path, const std::vector<std::string>& roots);

}  // namespace pindor
