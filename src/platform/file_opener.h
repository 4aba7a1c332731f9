// Handing an indexed file to the desktop: open it with its default application, or show it
// in the file manager. Both return as soon as the request is on its way and never wait for
// the program they start.
//
// Children get standard input and output on /dev/null (the MCP mode speaks its protocol
// there) and inherit standard error; finished children are reaped. Safe from any thread.
#pragma once

#include <string>

#include "base/result.h"

namespace pindor {

inline constexpr const char* kFileMovedMessage =
    "This file was moved or deleted since it was indexed.";

// Opens `path` with xdg-open. A path that is not absolute, or that is not a file or folder
// reached without a link on the way (its folders or itself became a link since it was
// indexed: the opener would show whatever the link points at), returns kFileMovedMessage; a
// failure to start the opener returns its error text.
Status open_file(const std::string& path);

// Asks the file manager to show `path` (org.freedesktop.FileManager1.ShowItems on the session
// bus, without waiting for a reply); without such a file manager, or when the request cannot
// be sent, opens the containing folder with xdg-open (also for a file no longer there). A path
// that is not absolute, or whose folders or itself are links now, returns kFileMovedMessage.
Status reveal_file(const std::string& path);

// Whether `path` is a file or folder reached without following a link, itself included: what
// open_file and reveal_file hand to the desktop.
bool is_openable_without_links(const std::string& path);

}  // namespace pindor
