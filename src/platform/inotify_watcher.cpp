#include "platform/inotify_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/path_prefix.h"
#include "platform/os_error.h"

namespace pindor::platform {
namespace {

constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                 IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                 IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

}  // namespace

Result<std::unique_ptr<InotifyWatcher>> InotifyWatcher::create() {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return fail(last_os_error());
  const int wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) {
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

Status InotifyWatcher::add_folder(const std::string& path, int* error_number) {
  const int wd = inotify_add_watch(inotify_fd_, path.c_str(), kFolderMask);
  if (wd < 0) {
    const int err = errno;
    if (error_number) *error_number = err;
    return fail(os_error_message(err));
  }
  if (error_number) *error_number = 0;
  // Adding a folder again (after it moved) yields its old descriptor: keep the new path.
  paths_[wd] = path;
  return {};
}

void InotifyWatcher::remove_tree(const std::string& path) {
  for (auto it = paths_.begin(); it != paths_.end();) {
    if (lies_within(it->second, path)) {
      inotify_rm_watch(inotify_fd_, it->first);
      it = paths_.erase(it);
    } else {
      ++it;
    }
  }
}

void InotifyWatcher::wake() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
}

Result<FolderEvents> InotifyWatcher::read(std::optional<std::chrono::milliseconds> timeout) {
  FolderEvents out;
  pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  const int wait_ms = timeout ? static_cast<int>(std::max<int64_t>(0, timeout->count())) : -1;
  const int ready = poll(fds, 2, wait_ms);
  if (ready < 0) {
    if (errno == EINTR) return out;
    return fail(last_os_error());
  }
  if (fds[1].revents & POLLIN) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof count);
  }
  if (!(fds[0].revents & POLLIN)) return out;
  alignas(inotify_event) char buffer[64 * 1024];
  while (true) {
    const ssize_t n = ::read(inotify_fd_, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) break;
      return fail(last_os_error());
    }
    if (n == 0) break;
    decode(buffer, static_cast<size_t>(n), out);
  }
  return out;
}

void InotifyWatcher::decode(const char* buffer, size_t length, FolderEvents& out) {
  size_t offset = 0;
  while (offset + sizeof(inotify_event) <= length) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
    offset += sizeof(inotify_event) + event->len;
    if (event->mask & IN_Q_OVERFLOW) {
      out.overflowed = true;
      continue;
    }
    const auto found = paths_.find(event->wd);
    if (found == paths_.end()) continue;
    if (event->mask & IN_IGNORED) {
      paths_.erase(found);
      continue;
    }
    const std::string& folder = found->second;
    if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      out.events.push_back({folder, FolderEvent::Kind::kFolderGone, true});
      continue;
    }
    if (event->len == 0) continue;
    std::string path = folder;
    if (path.back() != '/') path.push_back('/');
    path += event->name;  // NUL-padded by the kernel
    FolderEvent::Kind kind = FolderEvent::Kind::kChanged;
    if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
      kind = FolderEvent::Kind::kRemoved;
    } else if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
      kind = FolderEvent::Kind::kAppeared;
    }
    out.events.push_back({std::move(path), kind, (event->mask & IN_ISDIR) != 0});
  }
}

}  // namespace pindor::platform
