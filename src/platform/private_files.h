// What Pindor writes for a user is that user's alone: its data folder (the index, the journal,
// the stash, the window's website data) holds the names of private files, the searches typed
// and stashed files, and a home folder on Linux is open to every local user by default. So the
// folders are made 0700 and the files 0600 whatever the umask, missing parents such as
// ~/.local/share included (the XDG base directory rule), and an existing data folder that
// others can read is made private at start.
//
// Thread safety: safe from any thread; meant for start-up.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace pindor::platform {

// Creates the folder `folder` and every missing parent, each new one with mode 0700 whatever
// the umask. Folders that exist are left as they are, and are reached as their path names them
// (a home folder reached through a link stays reachable); the new ones are made below them
// without following a link.
Status create_private_folders(const std::filesystem::path& folder);

// Makes the file `file` readable and writable by its owner alone: created empty with mode
// 0600 when `create` and it is missing; an existing file of this user loses its group and
// other bits. A link at `file` is left alone, and so is a missing file when not `create`.
Status make_file_private(const std::filesystem::path& file, bool create);

// At start, before anything is written there: creates the data folder `data_folder` as
// create_private_folders does, or, when it exists, is this user's and its group or others may
// read, write or enter it, takes those bits away and writes one line saying so on standard
// error, beginning with `line_prefix` ("Pindor: ", or "Pindor MCP: " in the MCP mode). What Pindor
// itself wrote in it loses the group and other bits too: the files at its top (the database, its
// write-ahead log and shared memory, what a migration copied), the website data and cache folders
// with all they hold, and the stash folder "Pindor Stash" with its sub-folders (the stashed files
// keep their own modes, which an undo gives back). Entries of other users and links are left alone.
// True when the folder is there and private.
bool make_data_folder_private(const std::filesystem::path& data_folder,
                              std::string_view line_prefix = "Pindor: ");

// Makes what the calling thread and the programs it starts create private: the thread stops
// sharing its umask with the rest of the process (unshare(CLONE_FS)) and takes 077. The window's
// web processes, started from the main thread, then make the interface's stored searches and
// caches 0600 and their folders 0700. The other threads keep the user's umask. Returns the
// umask before, for restore_thread_umask; the first call also keeps it as user_umask().
mode_t keep_thread_files_private();
void restore_thread_umask(mode_t mask);

// The umask the user started Pindor with, once keep_thread_files_private has run: what the
// programs Pindor starts for the user (xdg-open) get back. None before.
std::optional<mode_t> user_umask();

}  // namespace pindor::platform
