#include "platform/directory_walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/os_error.h"
#include "platform/virtual_file_system.h"

namespace pindor::platform {
namespace {

struct Listed {
  std::string name;
  FileKind kind;
};

FileKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISLNK(mode)) return FileKind::kSymlink;
  return FileKind::kOther;
}

FileKind kind_of_dirent(int dir_fd, const dirent* entry) {
  switch (entry->d_type) {
    case DT_REG:
      return FileKind::kRegular;
    case DT_DIR:
      return FileKind::kDirectory;
    case DT_LNK:
      return FileKind::kSymlink;
    case DT_UNKNOWN: {
      struct stat st {};
      if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return kind_of_mode(st.st_mode);
      }
      return FileKind::kOther;
    }
    default:
      return FileKind::kOther;
  }
}

std::string io_error(const std::string& path, int err) {
  return "IO error for operation on " + path + ": " + os_error_message(err);
}

class Walker {
 public:
  explicit Walker(const WalkVisitor& visitor) : visitor_(visitor) {}

  // Lists `path` whole, then visits its entries; false when the visitor stopped.
  bool walk(std::string& path, dev_t parent_device, bool check_device, size_t depth) {
    std::vector<Listed> entries;
    dev_t device = 0;
    if (!list(path, parent_device, check_device, entries, device)) return true;
    return visit(path, entries, device, depth);
  }

  // The start folder: as walk(), and says whether its listing was read whole (the entries
  // read before a failing read are still visited).
  WalkEnd walk_start(std::string& path, bool follow_link) {
    std::vector<Listed> entries;
    dev_t device = 0;
    bool cut = false;
    if (!list(path, 0, false, entries, device, follow_link, &cut)) return WalkEnd::kStartUnread;
    if (!visit(path, entries, device, 1)) return WalkEnd::kStopped;
    return cut ? WalkEnd::kStartUnread : WalkEnd::kComplete;
  }

 private:
  // Visits the listed entries of `path`, entering the folders the visitor lets in; false
  // when the visitor stopped.
  bool visit(std::string& path, std::vector<Listed>& entries, dev_t device, size_t depth) {
    const size_t base = path.size();
    for (Listed& listed : entries) {
      if (path.empty() || path.back() != '/') path.push_back('/');
      path += listed.name;
      const WalkEntry entry{path, std::string_view(path).substr(path.size() - listed.name.size()),
                            listed.kind, depth};
      const WalkAction action = visitor_.on_entry(entry);
      bool go_on = action != WalkAction::kStop;
      if (action == WalkAction::kContinue && listed.kind == FileKind::kDirectory) {
        go_on = walk(path, device, true, depth + 1);
      }
      path.resize(base);
      if (!go_on) return false;
    }
    return true;
  }

  // Reads the folder's listing; false (after reporting) when it cannot be read, or when the
  // folder lies on a kernel-made file system. A read that fails partway is reported, keeps
  // the entries before it and sets `cut`.
  bool list(const std::string& path, dev_t parent_device, bool check_device,
            std::vector<Listed>& entries, dev_t& device, bool follow_link = false,
            bool* cut = nullptr) {
    const int fd =
        open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
    if (fd < 0) {
      report(io_error(path, errno));
      return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
      report(io_error(path, errno));
      close(fd);
      return false;
    }
    device = st.st_dev;
    // A mount point is the only place where the file system can change.
    if ((!check_device || device != parent_device) && is_virtual_file_system(fd)) {
      close(fd);
      return false;
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      report(io_error(path, errno));
      close(fd);
      return false;
    }
    while (true) {
      errno = 0;
      const dirent* entry = readdir(dir);
      if (entry == nullptr) {
        if (errno != 0) {
          report(io_error(path, errno));
          if (cut) *cut = true;
        }
        break;
      }
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      entries.push_back(Listed{std::string(name), kind_of_dirent(dirfd(dir), entry)});
    }
    closedir(dir);
    return true;
  }

  void report(const std::string& message) {
    if (visitor_.on_error) visitor_.on_error(message);
  }

  const WalkVisitor& visitor_;
};

}  // namespace

WalkEnd walk_directory(const std::filesystem::path& start, const WalkVisitor& visitor,
                       FollowLinks start_link) {
  std::string path = start.native();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  Walker walker(visitor);
  return walker.walk_start(path, start_link == FollowLinks::kYes);
}

}  // namespace pindor::platform
