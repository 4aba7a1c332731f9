// Whether the privileged helper may act on an application folder: only when nothing it works
// in can be changed by anyone but root. Otherwise a user who may rename entries of a folder on
// the way could put their own program where pkexec will run the helper, or swap the folders
// the helper works in for links while it runs as root.
//
// The chain is the helper file and every folder from it up to "/": libexec, the application
// folder, the folder that holds it and every folder above. Each must be root's, and neither
// its group nor other users may write it; a folder above the one that holds the application
// folder may be writable by others when it is sticky (as /tmp is), since then no one else may
// rename or remove root's entries in it. The group bits of a mode are the mask of its access
// list, so a user or group that an access list lets write shows there too.
//
// Thread safety: stateless; safe from any thread.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace pindor::update {

// Fails with "Pindor can't update itself here safely: {folder} can be changed by other users.
// Update it with administrator rights another way, or move it to a folder of its own.", naming
// the first folder from the helper up (or the helper file itself) that does not pass, or with
// the system's reason when one of them cannot be looked at. `helper` is an absolute path
// without links, ".." or "." (the application folder's canonical path and kHelperPath).
Status check_root_only_chain(const std::filesystem::path& helper);

}  // namespace pindor::update
