/*
 * Computes BLAKE3 digests of regular files, either whole or sampled from head and tail, and of
 * bytes fed piece by piece. Each entry point first runs detect_cpu_features_once and then opens
 * the file through OpenFile. OpenFile rejects anything but a regular file and takes size, device
 * and inode from one fstat of the descriptor it later reads. Reads use pread, so no call depends
 * on where an earlier one left the file offset.
 */
#include "platform/file_hash.h"

#include <blake3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

namespace pindor::platform {
namespace {

// 256 KiB (262,144 bytes) per read in feed_to_end, allocated on the heap there rather than on the
// stack.
constexpr size_t kReadBuffer = 1 << 18;

class OpenFile {
 public:
  explicit OpenFile(const std::filesystem::path& path) : OpenFile(AT_FDCWD, path.c_str(), 0) {}
  // The entry `name` of the folder `folder`, with `extra_flags` (O_NOFOLLOW) on the open.
  OpenFile(int folder, const char* name, int extra_flags) {
    // O_NONBLOCK keeps the open itself from waiting on a FIFO or device; for a regular file it
    // does not change the reads that follow.
    fd_ = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extra_flags);
    if (fd_ < 0) return;
    struct stat st {};
    // The type is checked on the open descriptor, not on the path, so the entry cannot be swapped
    // between the check and the read; a non-regular file leaves ok() false and size, device and
    // inode at 0.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    size_ = st.st_size;
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  int64_t size() const { return size_; }
  uint64_t device() const { return device_; }
  uint64_t inode() const { return inode_; }

  // Reads up to `length` bytes at `offset` into `buffer`, retrying short reads, until that
  // many arrived or the file ended; -1 on a read error.
  int64_t read_at(int64_t offset, uint8_t* buffer, size_t length) const {
    size_t done = 0;
    while (done < length) {
      // pread leaves the file offset alone, so read_at can stay const and read at any position; a
      // return of 0 means end of file and ends the loop with fewer bytes than asked.
      const ssize_t n = ::pread(fd_, buffer + done, length - done, offset + done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
  }

 private:
  int fd_ = -1;
  int64_t size_ = 0;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
};

// The BLAKE3 library detects the CPU's SIMD features on first use into a plain global; doing
// that once before any hashing keeps parallel hashes from racing on it.
void detect_cpu_features_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const uint8_t block[4096] = {};
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, block, sizeof block);
    uint8_t out[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&hasher, out, sizeof out);
  });
}

FileHash finish(blake3_hasher& hasher) {
  FileHash out;
  blake3_hasher_finalize(&hasher, out.data(), out.size());
  return out;
}

// Feeds everything from `offset` to the end of the file; false on a read error.
bool feed_to_end(const OpenFile& file, int64_t offset, blake3_hasher& hasher, int64_t* total) {
  auto buffer = std::make_unique<uint8_t[]>(kReadBuffer);
  for (;;) {
    const int64_t n = file.read_at(offset, buffer.get(), kReadBuffer);
    if (n < 0) return false;
    if (n == 0) return true;
    // Only the n bytes actually read are hashed: for a 272,144-byte file, one full 262,144-byte
    // read is followed by one of 10,000 bytes.
    blake3_hasher_update(&hasher, buffer.get(), static_cast<size_t>(n));
    offset += n;
    *total += n;
  }
}

HashedFile identity_of(const OpenFile& file) {
  HashedFile out;
  out.device = file.device();
  out.inode = file.inode();
  return out;
}

std::optional<HashedFile> hash_whole(const OpenFile& file) {
  if (!file.ok()) return std::nullopt;
  HashedFile out = identity_of(file);
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  int64_t total = 0;
  if (!feed_to_end(file, 0, hasher, &total)) return std::nullopt;
  out.hash = finish(hasher);
  out.whole = true;
  return out;
}

}  // namespace

std::optional<HashedFile> hash_file(const std::filesystem::path& path) {
  detect_cpu_features_once();
  return hash_whole(OpenFile(path));
}

std::optional<HashedFile> hash_file_at(int folder, const char* name) {
  detect_cpu_features_once();
  return hash_whole(OpenFile(folder, name, O_NOFOLLOW));
}

std::optional<HashedFile> hash_file_sample(const std::filesystem::path& path, int64_t expected_size,
                                           int64_t sample_length, int64_t tail_threshold) {
  detect_cpu_features_once();
  OpenFile file(path);
  if (!file.ok() || file.size() != expected_size) return std::nullopt;
  HashedFile out = identity_of(file);
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  // A file no longer than one sample is hashed whole, and the count read must still equal
  // expected_size, so a file that shrank or grew after the fstat gives none instead of a wrong
  // whole hash.
  if (expected_size <= sample_length) {
    int64_t total = 0;
    if (!feed_to_end(file, 0, hasher, &total) || total != expected_size) return std::nullopt;
    out.hash = finish(hasher);
    out.whole = true;
    return out;
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(sample_length));
  int64_t n = file.read_at(0, buffer.data(), buffer.size());
  if (n < 0) return std::nullopt;
  blake3_hasher_update(&hasher, buffer.data(), static_cast<size_t>(n));
  // With 64 KiB samples and a 1 MiB threshold, a 500 KiB file hashes only its first 64 KiB, while
  // a 10 MiB file hashes its first 64 KiB and then the 64 KiB read from offset size - 64 KiB;
  // `whole` stays false either way.
  if (expected_size > tail_threshold) {
    n = file.read_at(expected_size - sample_length, buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    blake3_hasher_update(&hasher, buffer.data(), static_cast<size_t>(n));
  }
  out.hash = finish(hasher);
  return out;
}

struct ContentHasher::State {
  blake3_hasher hasher;
};

ContentHasher::ContentHasher() : state_(std::make_unique<State>()) {
  detect_cpu_features_once();
  blake3_hasher_init(&state_->hasher);
}

ContentHasher::~ContentHasher() = default;

void ContentHasher::update(const void* data, size_t size) {
  blake3_hasher_update(&state_->hasher, data, size);
}

FileHash ContentHasher::finish() const {
  // Finalizes a copy so the running state is left as it was: finish() stays const and more
  // update() calls may follow.
  blake3_hasher copy = state_->hasher;
  // Qualified because inside this member an unqualified finish would name the member itself, not
  // the free helper above.
  return pindor::platform::finish(copy);
}

std::string hex_text(const FileHash& hash) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(hash.size() * 2);
  for (const uint8_t byte : hash) {
    // High nibble first: the byte 0xa7 becomes "a7", so 32 bytes give 64 characters.
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xf];
  }
  return out;
}

}  // namespace pindor::platform
