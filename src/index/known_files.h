// The rows a scan root had before a pass, for change detection: path text -> (modified_at,
// size_bytes), plus whether the walk saw the path again.
//
// Stored compactly (all path texts in one buffer, an open-addressing table of indexes),
// because a pass at its file limit holds 750,000 of them: a node-based map would cost
// three allocations per row and well over 100 MB.
//
// Thread safety: one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pindor {

class KnownFiles {
 public:
  struct File {
    std::optional<int64_t> modified_at;
    int64_t size_bytes = 0;
    bool seen = false;
  };

  // Room for `count` rows whose paths take `text_bytes` together.
  void reserve(size_t count, size_t text_bytes = 0);
  // Paths are unique (the table's key); adding one twice keeps the first.
  void add(std::string_view path, std::optional<int64_t> modified_at, int64_t size_bytes);
  File* find(std::string_view path);
  size_t size() const { return entries_.size(); }

  // Calls `visit` with every path that was not marked seen.
  void for_each_unseen(const std::function<void(std::string_view path)>& visit) const;

 private:
  struct Entry {
    size_t offset;
    size_t length;
    File file;
  };
  std::string_view path_of(const Entry& e) const { return {texts_.data() + e.offset, e.length}; }
  size_t slot_for(std::string_view path) const;
  void grow();

  std::string texts_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_;  // index + 1 into entries_, 0 for an empty slot
};

}  // namespace pindor
