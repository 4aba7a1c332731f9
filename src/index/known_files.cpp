/*
 * Holds one root's known rows as an open-addressing hash set. Path bytes share one string, entries
 * record offset, length and File, and slots hold an entry index plus one, with zero meaning empty.
 * Callers set seen through find, and for_each_unseen lists the paths never marked.
 */
#include "index/known_files.h"

#include <bit>

namespace pindor {

void KnownFiles::reserve(size_t count, size_t text_bytes) {
  entries_.reserve(count);
  texts_.reserve(text_bytes);
  // Slots stay a power of two at least twice the count, so the hash can be masked: 100 rows give
  // 256 slots.
  const size_t wanted = std::bit_ceil(std::max<size_t>(16, count * 2));
  if (wanted > slots_.size()) {
    slots_.assign(wanted, 0);
    for (size_t i = 0; i < entries_.size(); ++i) {
      // Positions depend on the slot count, so existing entries are placed again.
      slots_[slot_for(path_of(entries_[i]))] = static_cast<uint32_t>(i + 1);
    }
  }
}

void KnownFiles::grow() { reserve(std::max<size_t>(16, entries_.size() * 2)); }

size_t KnownFiles::slot_for(std::string_view path) const {
  const size_t mask = slots_.size() - 1;
  size_t slot = std::hash<std::string_view>{}(path)&mask;
  // Linear probing ends because add keeps at least half the slots empty.
  while (slots_[slot] != 0 && path_of(entries_[slots_[slot] - 1]) != path) {
    slot = (slot + 1) & mask;
  }
  return slot;
}

void KnownFiles::add(std::string_view path, std::optional<int64_t> modified_at,
                     int64_t size_bytes) {
  // Keeps at most half the slots used: adding a ninth entry to 16 slots grows them to 32.
  if ((entries_.size() + 1) * 2 > slots_.size()) grow();
  const size_t slot = slot_for(path);
  // A duplicate path keeps its first entry.
  if (slots_[slot] != 0) return;
  entries_.push_back(Entry{texts_.size(), path.size(), File{modified_at, size_bytes, false}});
  texts_.append(path);
  slots_[slot] = static_cast<uint32_t>(entries_.size());
}

KnownFiles::File* KnownFiles::find(std::string_view path) {
  // With no slots the mask would wrap around.
  if (slots_.empty()) return nullptr;
  const uint32_t index = slots_[slot_for(path)];
  return index == 0 ? nullptr : &entries_[index - 1].file;
}

void KnownFiles::for_each_unseen(const std::function<void(std::string_view)>& visit) const {
  for (const Entry& e : entries_) {
    if (!e.file.seen) visit(path_of(e));
  }
}

}  // namespace pindor
