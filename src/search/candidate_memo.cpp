#include "search/candidate_memo.h"

#include <algorithm>

namespace pindor {
namespace {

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

std::optional<CandidateMemo::Found> CandidateMemo::find(const CandidateStamp& stamp,
                                                        const std::vector<std::string>& words,
                                                        int64_t cap) {
  if (stamp_ != stamp) {
    entries_.clear();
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
  // Letting go of an older list frees its rows unless a newer one shares them; the new list
  // counts as long as its search holds it, so it is judged as if it were already kept.
  while (entries_.size() > 1 && CandidateList::live_rows() > kLiveRowBudget) entries_.pop_back();
  if (CandidateList::live_rows() > kLiveRowBudget) entries_.clear();
}

}  // namespace pindor
