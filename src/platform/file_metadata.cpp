/*
 * Reads file metadata with one statx call and turns it into FileMetadata, including nanosecond
 * times that may lie before the epoch. read_metadata is read_metadata_at relative to the working
 * folder. FollowLinks decides whether a final link is read as itself or as its target.
 */
#include "platform/file_metadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/os_error.h"

namespace pindor::platform {
namespace {

// Any other mode, such as a FIFO, socket or device, is kOther.
FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISLNK(mode)) return FileKind::kSymlink;
  return FileKind::kOther;
}

}  // namespace

int64_t nanoseconds_since_epoch(int64_t seconds, int64_t nanoseconds) {
  constexpr int64_t kPerSecond = 1'000'000'000;
  // Written as seconds * 10^9 + fraction with both parts of one sign, so that a step that
  // leaves the range means the time itself lies beyond it, on that sign's side.
  if (seconds < 0 && nanoseconds > 0) {
    // Example: -2 s and 500,000,000 ns become -1 s and -500,000,000 ns, giving -1,500,000,000 ns.
    seconds += 1;
    nanoseconds -= kPerSecond;
  }
  // An overflow is clamped to the end of the range on the side of the time's sign.
  const int64_t limit = seconds < 0 || nanoseconds < 0 ? std::numeric_limits<int64_t>::min()
                                                       : std::numeric_limits<int64_t>::max();
  int64_t whole = 0;
  int64_t total = 0;
  if (__builtin_mul_overflow(seconds, kPerSecond, &whole) ||
      __builtin_add_overflow(whole, nanoseconds, &total)) {
    return limit;
  }
  return total;
}

Result<FileMetadata> read_metadata(const std::filesystem::path& path, FollowLinks follow,
                                   int* error_number) {
  return read_metadata_at(AT_FDCWD, path.c_str(), follow, error_number);
}

Result<FileMetadata> read_metadata_at(int folder, const char* name, FollowLinks follow,
                                      int* error_number) {
  struct statx sx {};
  const int flags = follow == FollowLinks::kYes ? 0 : AT_SYMLINK_NOFOLLOW;
  const unsigned mask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_ATIME |
                        STATX_BTIME | STATX_INO | STATX_NLINK | STATX_UID | STATX_GID;
  // statx may fill fewer fields than asked; stx_mask says which, and only the two optional times
  // are checked against it.
  if (statx(folder, name, flags, mask, &sx) != 0) {
    const int err = errno;
    if (error_number) *error_number = err;
    return fail(os_error_message(err));
  }
  if (error_number) *error_number = 0;
  FileMetadata m;
  m.mode = sx.stx_mode;
  m.kind = kind_of(sx.stx_mode);
  m.size_bytes = static_cast<int64_t>(sx.stx_size);
  // A time before the epoch counts as no time at all.
  if ((sx.stx_mask & STATX_MTIME) && sx.stx_mtime.tv_sec >= 0) {
    m.modified_time = sx.stx_mtime.tv_sec;
  }
  if ((sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec >= 0) {
    m.birth_time = sx.stx_btime.tv_sec;
  }
  m.modified_ns = nanoseconds_since_epoch(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  m.accessed_ns = nanoseconds_since_epoch(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
  // statx reports the device as major and minor numbers; makedev joins them into the dev_t that
  // stat would report.
  m.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  m.inode = sx.stx_ino;
  m.link_count = sx.stx_nlink;
  m.owner = sx.stx_uid;
  m.group = sx.stx_gid;
  return m;
}

}  // namespace pindor::platform
