// The BLAKE3 hash of a file's bytes: the one routine by which duplicate groups are confirmed and
// a copy made across devices is later told by its bytes. Files are opened read-only without
// blocking (a FIFO or device named by a path must not hang the caller) and only regular files,
// checked on the descriptor that is then read, are hashed.
//
// Thread safety: safe from any thread; several hashes may run at once.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace pindor::platform {

using FileHash = std::array<uint8_t, 32>;

// A hash with the identity of the file that was read for it.
struct HashedFile {
  FileHash hash{};
  uint64_t device = 0;
  uint64_t inode = 0;
  // The bytes hashed are the whole content (always for hash_file; for hash_file_sample when the
  // file is no longer than one sample).
  bool whole = false;
};

// BLAKE3 of the whole content of the regular file at `path`; none when it cannot be read.
std::optional<HashedFile> hash_file(const std::filesystem::path& path);

// The same for the entry `name` of the folder descriptor `folder`, never following a link
// there.
std::optional<HashedFile> hash_file_at(int folder, const char* name);

// BLAKE3 of the first `sample_length` bytes and, for files above `tail_threshold` bytes, of the
// last `sample_length` bytes after them; none when the file is not a regular file of exactly
// `expected_size` bytes or cannot be read.
std::optional<HashedFile> hash_file_sample(const std::filesystem::path& path, int64_t expected_size,
                                           int64_t sample_length, int64_t tail_threshold);

// BLAKE3 over bytes given piece by piece, for a routine that reads a whole file anyway (a copy
// hashes what it writes instead of reading the file a second time). One thread at a time.
class ContentHasher {
 public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  void update(const void* data, size_t size);
  // The hash of every byte given so far.
  FileHash finish() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The hash as 64 lower-case hex digits.
std::string hex_text(const FileHash& hash);

}  // namespace pindor::platform
