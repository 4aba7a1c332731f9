#include "search/candidate_memo.h"

#include <algorithm>
#include <atomic>

namespace pindor {
namespace {

std::atomic<int64_t> g_kept_rows{0};

// Every row the full-text index matches for `narrower` also matches `wider`: each word of
// `wider` lies within some word of `narrower` (a row holding a word holds every part of it,
// and the index folds case letter by letter, so a part stays a part).
bool matches_within(const std::vector<std::string>& narrower,
                    const std::vector<std::string>& wider) {
  return std::all_of(wider.begin(), wider.end(), [&](const std::string& word) {
    return std::any_of(narrower.begin(), narrower.end(), [&](const std::string& longer) {
      return longer.find(word) != std::string::npos;
    });
  });
}

bool same_words(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  return std::all_of(a.begin(), a.end(), [&](const std::string& word) {
    return std::find(b.begin(), b.end(), word) != b.end();
  });
}

}  // namespace

CandidateMemo::~CandidateMemo() { g_kept_rows.fetch_sub(rows_, std::memory_order_relaxed); }

int64_t CandidateMemo::kept_rows() { return g_kept_rows.load(std::memory_order_relaxed); }

void CandidateMemo::recount() {
  std::vector<const void*> seen;
  int64_t rows = 0;
  for (const Entry& entry : entries_) {
    const void* shared = entry.list.shared_rows();
    if (std::find(seen.begin(), seen.end(), shared) != seen.end()) continue;
    seen.push_back(shared);
    rows += static_cast<int64_t>(entry.list.shared_row_count());
  }
  g_kept_rows.fetch_add(rows - rows_, std::memory_order_relaxed);
  rows_ = rows;
}

std::optional<CandidateMemo::Found> CandidateMemo::find(const CandidateStamp& stamp,
                                                        const std::vector<std::string>& words,
                                                        int64_t cap) {
  if (stamp_ != stamp) {
    entries_.clear();
    recount();
    stamp_ = stamp;
    return std::nullopt;
  }
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    // A list cut at another cap answers only when it was not cut at all.
    if (!same_words(it->words, words) || (it->cap != cap && !it->complete)) continue;
    Found found{it->list, true, it->complete};
    std::rotate(entries_.begin(), it, it + 1);  // the newest again
    return found;
  }
  // A list that holds every row of its words needs no table read; of several, the smallest
  // is filtered fastest. Otherwise the newest wider list, likely the closest to the words.
  // Without words the newest rows are the answer: no list narrows to them.
  if (words.empty()) return std::nullopt;
  const Entry* best = nullptr;
  for (const Entry& entry : entries_) {
    if (!matches_within(words, entry.words)) continue;
    if (!best || (entry.complete && (!best->complete || entry.list.size() < best->list.size()))) {
      best = &entry;
    }
  }
  if (!best) return std::nullopt;
  return Found{best->list, false, best->complete};
}

void CandidateMemo::keep(const CandidateStamp& stamp, std::vector<std::string> words, int64_t cap,
                         CandidateList list, bool complete) {
  if (stamp_ != stamp) {
    entries_.clear();
    stamp_ = stamp;
  }
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const Entry& entry) { return same_words(entry.words, words); }),
                 entries_.end());
  entries_.insert(entries_.begin(), Entry{std::move(words), cap, std::move(list), complete});
  if (entries_.size() > kKept) entries_.resize(kKept);
  recount();
  const auto over = [&] { return kept_rows() > kKeptRowBudget || rows_ > kKeptRowsPerMemo; };
  while (entries_.size() > 1 && over()) {
    entries_.pop_back();
    recount();
  }
  if (over()) {
    entries_.clear();
    recount();
  }
}

}  // namespace pindor
