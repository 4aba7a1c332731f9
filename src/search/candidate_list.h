// CandidateList: a search's candidate rows in candidate order, read-only and cheap to copy.
// It is either a whole list or a chosen part of one, in the list's order; lists that the
// connection keeps for its next searches share their rows with every list made from them.
//
// Thread safety: immutable once made; copies may be read on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/file_record.h"

namespace pindor {

class CandidateList {
 public:
  CandidateList() : rows_(std::make_shared<const std::vector<FileRecord>>()) {}
  explicit CandidateList(std::vector<FileRecord> rows)
      : rows_(std::make_shared<const std::vector<FileRecord>>(std::move(rows))) {}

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
  // The whole list this one shares its rows with (itself when it is whole): lists with the
  // same `shared_rows` hold one copy of the rows between them.
  const void* shared_rows() const { return rows_.get(); }
  size_t shared_row_count() const { return rows_->size(); }
  bool empty() const { return size() == 0; }
  const FileRecord& operator[](size_t at) const { return (*rows_)[picks_ ? (*picks_)[at] : at]; }

 private:
  std::shared_ptr<const std::vector<FileRecord>> rows_;
  std::shared_ptr<const std::vector<uint32_t>> picks_;  // none: every row
};

}  // namespace pindor
