// CandidateList: a search's candidate rows in candidate order, read-only and cheap to copy.
// It is either a whole list or a chosen part of one, in the list's order; lists that the
// connection keeps for its next searches share their rows with every list made from them.
//
// Thread safety: immutable once made; copies may be read on any thread. live_rows() may be
// called on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/file_record.h"

namespace pindor {

class CandidateList {
 public:
  CandidateList();
  explicit CandidateList(std::vector<FileRecord> rows);

  // The rows of every list of the process still held, by a search or by a connection's kept
  // lists (a part counts nothing of its own): what the kept lists may add to the memory.
  static int64_t live_rows();

  // The rows of this list at `picks` (ascending positions in it), sharing its rows.
  CandidateList part(const std::vector<uint32_t>& picks) const {
    CandidateList out;
    out.rows_ = rows_;
    std::vector<uint32_t> chosen;
    chosen.reserve(picks.size());
    for (uint32_t at : picks) chosen.push_back(picks_ ? (*picks_)[at] : at);
    out.picks_ = std::make_shared<const std::vector<uint32_t>>(std::move(chosen));
    return out;
  }

  size_t size() const { return picks_ ? picks_->size() : rows_->size(); }
  bool empty() const { return size() == 0; }
  const FileRecord& operator[](size_t at) const { return (*rows_)[picks_ ? (*picks_)[at] : at]; }

 private:
  std::shared_ptr<const std::vector<FileRecord>> rows_;
  std::shared_ptr<const std::vector<uint32_t>> picks_;  // none: every row
};

}  // namespace pindor
