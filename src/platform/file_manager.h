// Showing a file in the desktop's file manager through the freedesktop FileManager1 D-Bus
// interface on the session bus.
//
// Safe from any thread: every call uses a private connection of its own.
#pragma once

#include <string>

#include "base/result.h"

namespace pindor::platform {

enum class ShowItemResult {
  kSent,           // the request is on its way to the file manager
  kNoFileManager,  // no session bus, or nobody owns (or can be started for) the name
};

// Sends org.freedesktop.FileManager1.ShowItems([file URI of `path`], "") without waiting
// for the reply. A failure while sending is returned as its error text.
Result<ShowItemResult> show_item_in_file_manager(const std::string& path);

}  // namespace pindor::platform
