/*
 * Implements the inotify watcher and its decoder. create() opens a nonblocking inotify descriptor
 * and an eventfd whose only job is to interrupt a wait. add_folder() adds a kernel watch and
 * records its folder in the decoder. read() polls both descriptors and drains the queue in 64 KiB
 * reads into the decoder, giving a held folder move a short wait for its partner. It then removes
 * the kernel watches the decoder dropped, after they are already gone from its map.
 */
#include "platform/inotify_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/path_prefix.h"
#include "platform/os_error.h"

namespace pindor::platform {
namespace {

// IN_ONLYDIR makes inotify_add_watch fail for anything that is not a folder; IN_EXCL_UNLINK stops
// events for entries once they are unlinked.
constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                 IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                 IN_ONLYDIR | IN_EXCL_UNLINK;

// A folder's entry: the folder joined with the entry's name (NUL-padded by the kernel).
std::string join(const std::string& folder, const char* name) {
  std::string path = folder;
  // Example: "/w" with "a" gives "/w/a", "/" with "a" gives "/a"; the C string ends at the first
  // padding NUL.
  if (path.back() != '/') path.push_back('/');
  path += name;
  return path;
}

// How long a read waits for the IN_MOVED_TO of a folder's IN_MOVED_FROM that ended what the
// kernel had queued, before it takes the folder as moved away.
constexpr int kPartnerWaitMs = 100;

}  // namespace

Result<std::unique_ptr<InotifyWatcher>> InotifyWatcher::create() {
  // IN_NONBLOCK lets read() drain the queue until EAGAIN instead of blocking once it is empty.
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return fail(last_os_error());
  const int wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) {
    // Taken before close(), which could overwrite errno.
    const std::string message = last_os_error();
    close(fd);
    return fail(message);
  }
  return std::unique_ptr<InotifyWatcher>(new InotifyWatcher(fd, wake_fd));
}

InotifyWatcher::~InotifyWatcher() {
  close(inotify_fd_);
  close(wake_fd_);
}

Status InotifyWatcher::add_folder(const std::string& path, int* error_number, FollowLinks link) {
  const uint32_t mask = kFolderMask | (link == FollowLinks::kYes ? 0 : IN_DONT_FOLLOW);
  const int wd = inotify_add_watch(inotify_fd_, path.c_str(), mask);
  if (wd < 0) {
    const int err = errno;
    if (error_number) *error_number = err;
    return fail(os_error_message(err));
  }
  if (error_number) *error_number = 0;
  decoder_.add(wd, path);
  return {};
}

void InotifyWatcher::remove_tree(const std::string& path) {
  // Entries are erased from the map before the kernel watches go, so the IN_IGNORED records those
  // removals queue find no folder and are skipped.
  for (const int wd : decoder_.remove_tree(path)) inotify_rm_watch(inotify_fd_, wd);
}

void InotifyWatcher::wake() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
}

Result<FolderEvents> InotifyWatcher::read(std::optional<std::chrono::milliseconds> timeout) {
  FolderEvents out;
  pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  // A negative timeout is clamped to 0, so poll returns at once; none becomes -1, an unbounded
  // wait.
  const int wait_ms = timeout ? static_cast<int>(std::max<int64_t>(0, timeout->count())) : -1;
  const int ready = poll(fds, 2, wait_ms);
  if (ready < 0) {
    // An interrupted wait is an empty answer, not a failure.
    if (errno == EINTR) return out;
    return fail(last_os_error());
  }
  if (fds[1].revents & POLLIN) {
    uint64_t count = 0;
    // Reading the eventfd resets its counter, so one wake() ends one wait and the next poll blocks
    // again.
    [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof count);
  }
  if (!(fds[0].revents & POLLIN)) return out;
  // The alignment lets decode() view the bytes as inotify_event records; the kernel fills a read
  // with whole records only.
  alignas(inotify_event) char buffer[64 * 1024];
  while (true) {
    const ssize_t n = ::read(inotify_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means the queue is empty and falls through to the held-move check below.
    if (n < 0 && errno != EAGAIN) return fail(last_os_error());
    if (n > 0) {
      decoder_.decode(buffer, static_cast<size_t>(n), out);
      continue;
    }
    // The kernel queues a rename's IN_MOVED_TO just after its IN_MOVED_FROM, but a read
    // can fall between the two.
    if (!decoder_.holds_move()) break;
    pollfd partner = {inotify_fd_, POLLIN, 0};
    // If records arrive within the wait, the loop reads them and decode() pairs them with the held
    // move first.
    if (poll(&partner, 1, kPartnerWaitMs) > 0 && (partner.revents & POLLIN)) continue;
    decoder_.finish(out);
    break;
  }
  // The decoder has already dropped these descriptors from its map, so their later IN_IGNORED
  // records are skipped.
  for (const int wd : decoder_.take_dropped()) inotify_rm_watch(inotify_fd_, wd);
  return out;
}

std::vector<int> InotifyDecoder::remove_tree(const std::string& folder) {
  std::vector<int> removed;
  for (auto it = paths_.begin(); it != paths_.end();) {
    if (lies_within(it->second, folder)) {
      removed.push_back(it->first);
      it = paths_.erase(it);
    } else {
      ++it;
    }
  }
  return removed;
}

void InotifyDecoder::rename_tree(const std::string& from, const std::string& to) {
  for (auto& [wd, path] : paths_) {
    // Example: from "/w/a" to "/w/b" turns a watched "/w/a/c" into "/w/b/c".
    if (lies_within(path, from)) path = to + path.substr(from.size());
  }
}

void InotifyDecoder::move_away(const std::string& path, FolderEvents& out) {
  out.events.push_back({path, FolderEvent::Kind::kRemoved, true});
  // The descriptors collected here reach inotify_rm_watch through take_dropped() at the end of
  // read().
  for (const int wd : remove_tree(path)) dropped_.push_back(wd);
}

void InotifyDecoder::finish(FolderEvents& out) {
  if (!held_) return;
  // Moved out before reset(), which would destroy the string it refers to.
  const std::string path = std::move(held_->path);
  held_.reset();
  move_away(path, out);
}

std::vector<int> InotifyDecoder::take_dropped() { return std::exchange(dropped_, {}); }

void InotifyDecoder::decode(const char* buffer, size_t length, FolderEvents& out) {
  size_t offset = 0;
  while (offset + sizeof(inotify_event) <= length) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
    // The offset moves past the header and the padded name before anything is handled, so every
    // continue below starts at the next record.
    offset += sizeof(inotify_event) + event->len;
    if (held_) {
      HeldMove held = std::move(*held_);
      held_.reset();
      const auto into = paths_.find(event->wd);
      // Only the record right after the held one can pair with it: an IN_MOVED_TO with the same
      // cookie on a folder still watched.
      if ((event->mask & IN_MOVED_TO) && event->cookie == held.cookie && event->len > 0 &&
          into != paths_.end()) {
        const std::string to = join(into->second, event->name);
        rename_tree(held.path, to);
        out.events.push_back({std::move(held.path), FolderEvent::Kind::kRemoved, true});
        out.events.push_back({to, FolderEvent::Kind::kAppeared, true});
        continue;
      }
      // Any other record makes the held move a move away; that record is then handled normally
      // below.
      move_away(held.path, out);
    }
    if (event->mask & IN_Q_OVERFLOW) {
      out.overflowed = true;
      continue;
    }
    // Looked up only now: a move away just above may have dropped this watch.
    const auto found = paths_.find(event->wd);
    if (found == paths_.end()) continue;
    // The kernel has removed this watch (folder deleted, or inotify_rm_watch), so its map entry
    // goes.
    if (event->mask & IN_IGNORED) {
      paths_.erase(found);
      continue;
    }
    const std::string& folder = found->second;
    if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      out.events.push_back({folder, FolderEvent::Kind::kFolderGone, true});
      continue;
    }
    // Nameless records about the folder itself, such as IN_ATTRIB on it, are not reported.
    if (event->len == 0) continue;
    std::string path = join(folder, event->name);
    const bool is_folder = (event->mask & IN_ISDIR) != 0;
    // Moves of files are reported at once: IN_MOVED_FROM as removed and IN_MOVED_TO as appeared,
    // below.
    if (is_folder && (event->mask & IN_MOVED_FROM)) {
      // Decided by the next record: a rename among the watched folders, or a move away.
      held_ = HeldMove{std::move(path), event->cookie};
      continue;
    }
    // IN_MODIFY, IN_CLOSE_WRITE and IN_ATTRIB on an entry land here.
    FolderEvent::Kind kind = FolderEvent::Kind::kChanged;
    if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
      kind = FolderEvent::Kind::kRemoved;
    } else if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
      kind = FolderEvent::Kind::kAppeared;
    }
    out.events.push_back({std::move(path), kind, is_folder});
  }
}

}  // namespace pindor::platform
