#include "platform/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/link_free_path.h"
#include "platform/os_error.h"
#include "platform/same_entry.h"
#include "platform/unique_fd.h"

namespace pindor::platform {
namespace {

Status copy_open_files(int in, int out, ContentHasher* hasher, const CopyObserver& observer,
                       const std::filesystem::path& to) {
  char buffer[1 << 16];
  int64_t total = 0;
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
    total += n;
    if (observer) observer(to, total);
  }
}

// The source of a copy, opened for reading: by name when links are followed, else reached
// without a link and refused when it is one itself.
Result<UniqueFd> open_source(const std::filesystem::path& from, FollowLinks follow) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (follow == FollowLinks::kYes) {
    UniqueFd in(::open(from.c_str(), kFlags));
    if (!in.ok()) return fail(last_os_error());
    return in;
  }
  auto entry = entry_without_links(from);
  if (!entry) return entry.take_error();
  UniqueFd in(::openat(entry->folder.get(), entry->name.c_str(), kFlags | O_NOFOLLOW));
  if (!in.ok()) return fail(last_os_error());
  return in;
}

// The new file of a copy: its folder (reached by name when links are followed, else without a
// link), its name there and its descriptor, made exclusively with mode 0600.
struct NewFile {
  UniqueFd folder;
  std::string name;
  UniqueFd fd;
};

Result<NewFile> create_destination(const std::filesystem::path& to, FollowLinks follow) {
  NewFile out;
  if (follow == FollowLinks::kYes) {
    const std::filesystem::path parent = to.parent_path();
    out.folder =
        UniqueFd(::open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!out.folder.ok()) return fail(last_os_error());
    out.name = to.filename().native();
  } else {
    auto entry = entry_without_links(to);
    if (!entry) return entry.take_error();
    out.folder = std::move(entry->folder);
    out.name = std::move(entry->name);
  }
  out.fd = UniqueFd(::openat(out.folder.get(), out.name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.fd.ok()) return fail(last_os_error());
  return out;
}

Status copy_exclusive(const std::filesystem::path& from, const std::filesystem::path& to,
                      FollowLinks follow, FileHash* content_hash, const CopyObserver& observer) {
  auto in = open_source(from, follow);
  if (!in) return in.take_error();
  struct stat st {};
  if (::fstat(in->get(), &st) != 0) return fail(last_os_error());
  if (!S_ISREG(st.st_mode)) return fail(os_error_message(EINVAL));
  // The file is regular, so reads never block; go back to ordinary blocking reads anyway.
  ::fcntl(in->get(), F_SETFL, ::fcntl(in->get(), F_GETFL) & ~O_NONBLOCK);

  auto out = create_destination(to, follow);
  if (!out) return out.take_error();
  struct stat made {};
  const bool known = ::fstat(out->fd.get(), &made) == 0;
  // Only the file made above goes: a name taken over meanwhile stays as it is.
  auto remove_partial = [&](Status status) {
    struct stat now {};
    if (known && ::fstatat(out->folder.get(), out->name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_node(now, made)) {
      ::unlinkat(out->folder.get(), out->name.c_str(), 0);
    }
    return status;
  };
  std::optional<ContentHasher> hasher;
  if (content_hash) hasher.emplace();
  if (auto s = copy_open_files(in->get(), out->fd.get(), hasher ? &*hasher : nullptr, observer, to);
      !s) {
    return remove_partial(s);
  }
  // Made with 0600, whatever the umask: the source's bits only now that the copy is whole. A
  // volume that keeps no bits (FAT) may refuse; the copy then keeps what the volume shows.
  (void)::fchmod(out->fd.get(), st.st_mode & 07777);
  if (::fsync(out->fd.get()) != 0) return remove_partial(fail(last_os_error()));
  // The times go last: writing the file out may stamp the current time on some volumes.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out->fd.get(), times) != 0) return remove_partial(fail(last_os_error()));
  if (out->fd.close() != 0) return remove_partial(fail(last_os_error()));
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

// The modification time of the entry `name` of `folder` itself as the volume keeps it now;
// none when it cannot be read. A FUSE volume is asked anew (AT_STATX_FORCE_SYNC): the
// attributes the kernel cached before a rename still show the time the rename replaced.
std::optional<int64_t> modified_ns_of(int folder, const char* name) {
  struct statx sx {};
  if (::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_MTIME, &sx) != 0 ||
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
  return copy_exclusive(from, to, FollowLinks::kYes, nullptr, {});
}

Status copy_file_exclusive_nofollow(const std::filesystem::path& from,
                                    const std::filesystem::path& to) {
  return copy_exclusive(from, to, FollowLinks::kNo, nullptr, {});
}

Status copy_file_exclusive_hashed(const std::filesystem::path& from,
                                  const std::filesystem::path& to, FollowLinks follow,
                                  FileHash* content_hash, const CopyObserver& observer) {
  return copy_exclusive(from, to, follow, content_hash, observer);
}

bool keep_file_times(const std::filesystem::path& path, int64_t modified_ns, int64_t accessed_ns) {
  auto entry = entry_without_links(path);
  std::optional<int64_t> kept;
  if (entry) {
    const int folder = entry->folder.get();
    const char* name = entry->name.c_str();
    kept = modified_ns_of(folder, name);
    if (kept && *kept == modified_ns) return true;
    const struct timespec times[2] = {time_of(accessed_ns), time_of(modified_ns)};
    if (::utimensat(folder, name, times, AT_SYMLINK_NOFOLLOW) == 0) {
      kept = modified_ns_of(folder, name);
    }
  }
  if (kept && distance(*kept, modified_ns) < kCoarsestTimeStepNs) return true;
  std::fprintf(stderr, "Pindor: the volume did not keep the modification time of %s\n",
               path.c_str());
  return false;
}

RenameCalls system_rename_calls() {
  return {
      [](int from_folder, const char* from, int to_folder, const char* to) {
        return ::renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE);
      },
      [](int from_folder, const char* from, int to_folder, const char* to) {
        return ::linkat(from_folder, from, to_folder, to, 0);
      },
      [](int to_folder, const char* to) {
        return ::openat(to_folder, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      },
      [](int from_folder, const char* from, int to_folder, const char* to) {
        return ::renameat(from_folder, from, to_folder, to);
      },
      [](int folder, const char* name) { return ::unlinkat(folder, name, 0); },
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

// One side of a rename: the folder reached without links and the name in it.
struct Side {
  int folder;
  const char* name;
};

bool stat_of(const Side& side, struct stat* st) {
  return ::fstatat(side.folder, side.name, st, AT_SYMLINK_NOFOLLOW) == 0;
}

// `to` claimed with a new empty file, then `from` renamed over it; 0 or the errno.
int rename_over_claim(const Side& from, const Side& to, const RenameCalls& calls) {
  const int fd = calls.create_exclusive(to.folder, to.name);
  if (fd < 0) return errno;
  struct stat claim {};
  const bool known = ::fstat(fd, &claim) == 0;
  const int err = errno;
  ::close(fd);
  // The name still holds the very empty file made above. Only the descriptor tells it for
  // sure: a look at the name after the open could already see another program's file.
  auto still_ours = [&] {
    struct stat now {};
    return stat_of(to, &now) && S_ISREG(now.st_mode) && now.st_size == 0 && same_node(now, claim);
  };
  // Without the claim's identity nothing tells it from a file put there since: it stays.
  if (!known) return err;
  if (!still_ours()) return EEXIST;  // someone else's file holds the name now: it stays
  if (calls.rename(from.folder, from.name, to.folder, to.name) != 0) {
    const int rename_err = errno;
    if (still_ours()) ::unlinkat(to.folder, to.name, 0);
    return rename_err;
  }
  return 0;
}

int rename_on_folders(const Side& from, const Side& to, const RenameCalls& calls) {
  if (calls.rename_no_replace(from.folder, from.name, to.folder, to.name) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  // Some file systems do not know the flag: a hard link is never made over an existing name.
  if (calls.link(from.folder, from.name, to.folder, to.name) != 0) {
    const int link_err = errno;
    struct stat source {};
    if (!makes_no_hard_link(link_err) || !stat_of(from, &source) || S_ISDIR(source.st_mode)) {
      return link_err;
    }
    return rename_over_claim(from, to, calls);
  }
  // The old name goes only while it is still the node just linked: a file put in its place
  // meanwhile is not someone's to lose.
  struct stat linked {};
  struct stat old_name {};
  if (!stat_of(to, &linked) || !stat_of(from, &old_name) || !same_node(linked, old_name)) {
    if (stat_of(to, &linked)) ::unlinkat(to.folder, to.name, 0);
    return EEXIST;
  }
  if (calls.unlink(from.folder, from.name) != 0) {
    const int unlink_err = errno;
    ::unlinkat(to.folder, to.name, 0);
    return unlink_err;
  }
  return 0;
}

}  // namespace

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                         int* error_number, const RenameCalls& calls) {
  if (error_number) *error_number = 0;
  auto source = entry_without_links(from, error_number);
  if (!source) return source.take_error();
  auto destination = entry_without_links(to, error_number);
  if (!destination) return destination.take_error();
  const int err = rename_on_folders({source->folder.get(), source->name.c_str()},
                                    {destination->folder.get(), destination->name.c_str()}, calls);
  if (err == 0) return {};
  if (error_number) *error_number = err;
  return fail(os_error_message(err));
}

}  // namespace pindor::platform
