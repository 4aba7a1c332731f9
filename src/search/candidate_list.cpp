#include "search/candidate_list.h"

#include <atomic>

namespace pindor {
namespace {

std::atomic<int64_t> g_live_rows{0};

// Shares `rows` and counts them among the live rows until the last holder lets go.
std::shared_ptr<const std::vector<FileRecord>> counted(std::vector<FileRecord> rows) {
  auto* held = new std::vector<FileRecord>(std::move(rows));
  g_live_rows.fetch_add(static_cast<int64_t>(held->size()), std::memory_order_relaxed);
  return std::shared_ptr<const std::vector<FileRecord>>(held, [](const std::vector<FileRecord>* v) {
    g_live_rows.fetch_sub(static_cast<int64_t>(v->size()), std::memory_order_relaxed);
    delete v;
  });
}

}  // namespace

CandidateList::CandidateList() : rows_(counted({})) {}

CandidateList::CandidateList(std::vector<FileRecord> rows) : rows_(counted(std::move(rows))) {}

int64_t CandidateList::live_rows() { return g_live_rows.load(std::memory_order_relaxed); }

}  // namespace pindor
