#include "platform/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/os_error.h"
#include "platform/same_entry.h"
#include "platform/unique_fd.h"

namespace pindor::platform {
namespace {

Status copy_open_files(int in, int out, ContentHasher* hasher) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    if (n == 0) return {};
    if (hasher) hasher->update(buffer, static_cast<size_t>(n));
    ssize_t written = 0;
    while (written < n) {
      const ssize_t w = ::write(out, buffer + written, static_cast<size_t>(n - written));
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(last_os_error());
      }
      written += w;
    }
  }
}

Status copy_exclusive(const std::filesystem::path& from, const std::filesystem::path& to,
                      int extra_open_flags, FileHash* content_hash) {
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | extra_open_flags));
  if (in.get() < 0) return fail(last_os_error());
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return fail(last_os_error());
  if (!S_ISREG(st.st_mode)) return fail(os_error_message(EINVAL));
  // The file is regular, so reads never block; go back to ordinary blocking reads anyway.
  ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);

  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
  if (out.get() < 0) return fail(last_os_error());
  auto remove_partial = [&](Status status) {
    ::unlink(to.c_str());
    return status;
  };
  std::optional<ContentHasher> hasher;
  if (content_hash) hasher.emplace();
  if (auto s = copy_open_files(in.get(), out.get(), hasher ? &*hasher : nullptr); !s) {
    return remove_partial(s);
  }
  ::fchmod(out.get(), st.st_mode & 07777);  // the umask may have narrowed the bits
  if (::fsync(out.get()) != 0) return remove_partial(fail(last_os_error()));
  // The times go last: writing the file out may stamp the current time on some volumes.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out.get(), times) != 0) return remove_partial(fail(last_os_error()));
  if (out.close() != 0) return remove_partial(fail(last_os_error()));
  if (content_hash) *content_hash = hasher->finish();
  return {};
}

struct timespec time_of(int64_t ns) {
  constexpr int64_t kPerSecond = 1'000'000'000;
  int64_t seconds = ns / kPerSecond;
  int64_t rest = ns % kPerSecond;
  if (rest < 0) {
    rest += kPerSecond;
    --seconds;
  }
  struct timespec out {};
  out.tv_sec = static_cast<time_t>(seconds);
  out.tv_nsec = static_cast<long>(rest);
  return out;
}

// The modification time of the entry `path` itself as the volume keeps it now; none when it
// cannot be read. A FUSE volume is asked anew (AT_STATX_FORCE_SYNC): the attributes the kernel
// cached before a rename still show the time the rename replaced.
std::optional<int64_t> modified_ns_of(const std::filesystem::path& path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_MTIME,
              &sx) != 0 ||
      !(sx.stx_mask & STATX_MTIME)) {
    return std::nullopt;
  }
  return nanoseconds_since_epoch(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
}

// The coarsest step in which common volumes keep a modification time: FAT keeps 2 seconds.
constexpr int64_t kCoarsestTimeStepNs = 2'000'000'000;

int64_t distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

}  // namespace

Status copy_file_exclusive(const std::filesystem::path& from, const std::filesystem::path& to) {
  return copy_exclusive(from, to, 0, nullptr);
}

Status copy_file_exclusive_nofollow(const std::filesystem::path& from,
                                    const std::filesystem::path& to) {
  return copy_exclusive(from, to, O_NOFOLLOW, nullptr);
}

Status copy_file_exclusive_hashed(const std::filesystem::path& from,
                                  const std::filesystem::path& to, FollowLinks follow,
                                  FileHash* content_hash) {
  return copy_exclusive(from, to, follow == FollowLinks::kNo ? O_NOFOLLOW : 0, content_hash);
}

bool keep_file_times(const std::filesystem::path& path, int64_t modified_ns, int64_t accessed_ns) {
  auto kept = modified_ns_of(path);
  if (kept && *kept == modified_ns) return true;
  const struct timespec times[2] = {time_of(accessed_ns), time_of(modified_ns)};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0) {
    kept = modified_ns_of(path);
  }
  if (kept && distance(*kept, modified_ns) < kCoarsestTimeStepNs) return true;
  std::fprintf(stderr, "Pindor: the volume did not keep the modification time of %s\n",
               path.c_str());
  return false;
}

RenameCalls system_rename_calls() {
  return {
      [](const char* from, const char* to) {
        return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
      },
      [](const char* from, const char* to) { return ::link(from, to); },
      [](const char* to) { return ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); },
      [](const char* from, const char* to) { return ::rename(from, to); },
  };
}

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                         int* error_number) {
  return rename_no_replace(from, to, error_number, system_rename_calls());
}

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                         int* error_number, NoReplaceRenameCall rename_call) {
  RenameCalls calls = system_rename_calls();
  calls.rename_no_replace = rename_call;
  return rename_no_replace(from, to, error_number, calls);
}

namespace {

// What link() answers where the file system makes no hard links at all: EPERM (FAT, exFAT,
// most FUSE volumes), ENOSYS or EOPNOTSUPP (FUSE volumes without the operation); EMLINK when
// the file has all the links it may have.
bool makes_no_hard_link(int err) {
  return err == EPERM || err == ENOSYS || err == EOPNOTSUPP || err == EMLINK;
}

// `to` claimed with a new empty file, then `from` renamed over it; 0 or the errno.
int rename_over_claim(const std::filesystem::path& from, const std::filesystem::path& to,
                      const RenameCalls& calls) {
  const int fd = calls.create_exclusive(to.c_str());
  if (fd < 0) return errno;
  struct stat claim {};
  const bool known = ::fstat(fd, &claim) == 0;
  const int err = errno;
  ::close(fd);
  // The name still holds the very empty file made above. Only the descriptor tells it for
  // sure: a look at the name after the open could already see another program's file.
  auto still_ours = [&] {
    struct stat now {};
    return ::lstat(to.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_size == 0 &&
           same_node(now, claim);
  };
  // Without the claim's identity nothing tells it from a file put there since: it stays.
  if (!known) return err;
  if (!still_ours()) return EEXIST;  // someone else's file holds the name now: it stays
  if (calls.rename(from.c_str(), to.c_str()) != 0) {
    const int rename_err = errno;
    if (still_ours()) ::unlink(to.c_str());
    return rename_err;
  }
  return 0;
}

}  // namespace

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                         int* error_number, const RenameCalls& calls) {
  auto failed = [&](int err) -> Status {
    if (error_number) *error_number = err;
    return fail(os_error_message(err));
  };
  if (error_number) *error_number = 0;
  if (calls.rename_no_replace(from.c_str(), to.c_str()) == 0) return {};
  const int err = errno;
  if (err != EINVAL && err != ENOSYS) return failed(err);
  // Some file systems do not know the flag: a hard link is never made over an existing name.
  if (calls.link(from.c_str(), to.c_str()) != 0) {
    const int link_err = errno;
    struct stat source {};
    if (!makes_no_hard_link(link_err) || ::lstat(from.c_str(), &source) != 0 ||
        S_ISDIR(source.st_mode)) {
      return failed(link_err);
    }
    if (const int claim_err = rename_over_claim(from, to, calls); claim_err != 0) {
      return failed(claim_err);
    }
    return {};
  }
  if (::unlink(from.c_str()) != 0) {
    const int unlink_err = errno;
    ::unlink(to.c_str());
    return failed(unlink_err);
  }
  return {};
}

}  // namespace pindor::platform
