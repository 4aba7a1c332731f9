#include "platform/file_metadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "platform/os_error.h"

namespace pindor::platform {
namespace {

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISLNK(mode)) return FileKind::kSymlink;
  return FileKind::kOther;
}

}  // namespace

Result<FileMetadata> read_metadata(const std::filesystem::path& path, FollowLinks follow,
                                   int* error_number) {
  struct statx sx {};
  const int flags = follow == FollowLinks::kYes ? 0 : AT_SYMLINK_NOFOLLOW;
  const unsigned mask =
      STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_INO | STATX_NLINK;
  if (statx(AT_FDCWD, path.c_str(), flags, mask, &sx) != 0) {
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
  m.modified_ns = sx.stx_mtime.tv_sec * 1'000'000'000 + sx.stx_mtime.tv_nsec;
  m.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  m.inode = sx.stx_ino;
  m.link_count = sx.stx_nlink;
  return m;
}

}  // namespace pindor::platform
