#include "search/folder_search.h"

#include <algorithm>
#include <unordered_map>

#include "base/path_text.h"
#include "base/unicode.h"
#include "search/file_search.h"
#include "search/search_terms.h"

namespace pindor {

OrderedJson to_json(const FolderMatch& match) {
  OrderedJson j;
  j["path"] = match.path;
  j["name"] = match.name;
  j["file_count"] = match.file_count;
  j["size_bytes"] = match.size_bytes;
  j["latest_modified"] = match.latest_modified ? OrderedJson(*match.latest_modified) : nullptr;
  j["source_root"] = match.source_root;
  return j;
}

namespace folder_search {
namespace {

struct Ranked {
  FolderMatch match;
  bool differs = true;
  bool not_prefix = true;
  size_t depth = 0;
};

bool name_holds_terms(std::string_view name, const std::vector<CountedTerm>& terms) {
  const std::string lower = unicode_lower(name);
  for (const auto& term : terms) {
    if (lower.find(term.text) == std::string::npos) return false;
  }
  return true;
}

}  // namespace

Result<std::vector<FolderMatch>> find_folders(Database& db, const SearchRequest& request) {
  const std::vector<std::string> terms = merge_terms(request.keywords, request.description);
  if (terms.empty()) return std::vector<FolderMatch>();
  const std::vector<CountedTerm> distinct = count_terms(terms);
  const int64_t limit = clamp_limit(request.limit, kDefaultLimit, kMaxLimit);
  const std::optional<std::string> folder = normalize_optional_folder(request.folder_path);
  const TimeWindow window = date_window(request.rough_time, request.date_from, request.date_to);

  auto candidates = load_kept_search_candidates(db, terms);
  if (!candidates) return candidates.take_error();
  const CandidateList& files = *candidates;

  // Matches in the order they were first met; `index` finds a folder's match by path. Keys
  // are views into the candidates' paths, which outlive both maps.
  std::vector<FolderMatch> matches;
  std::unordered_map<std::string_view, size_t> index;
  // Whether a folder's own name holds every term, decided once per folder path.
  std::unordered_map<std::string_view, bool> name_matches;
  std::unordered_map<std::string_view, size_t> root_depths;
  // The matches among a file's folder and the folders above it up to its root, found once
  // per folder for the first root it is met under: many candidates share a folder.
  struct Chain {
    std::string_view root;
    std::vector<size_t> matched;  // positions in `matches`
  };
  std::unordered_map<std::string_view, Chain> chains;
  std::vector<PathComponent> parts;

  // The matches of `parent` (a folder within `root`), made on first sight.
  auto chain_of = [&](std::string_view parent, std::string_view root) {
    std::vector<size_t> matched;
    auto depth = root_depths.find(root);
    if (depth == root_depths.end()) depth = root_depths.emplace(root, component_count(root)).first;
    // Every folder from the file's folder up to its scan root: the parent's first k
    // components for k from all of them down to the root's count. They all lie within the
    // root, since the parent does and the root's components are a prefix of theirs.
    split_components(parent, parts);
    for (size_t k = parts.size(); k >= 1 && k >= depth->second; --k) {
      const std::string_view f = parent.substr(0, parts[k - 1].end);
      const std::string_view name = parts[k - 1].name;
      if (name.empty()) continue;
      auto known = name_matches.find(f);
      if (known == name_matches.end()) {
        known = name_matches.emplace(f, name_holds_terms(name, distinct)).first;
      }
      if (!known->second) continue;
      auto [it, inserted] = index.emplace(f, matches.size());
      if (inserted) {
        FolderMatch m;
        m.path = std::string(f);
        m.name = std::string(name);
        m.source_root = std::string(root);
        matches.push_back(std::move(m));
      }
      matched.push_back(it->second);
    }
    return matched;
  };

  std::vector<size_t> other_root;
  for (size_t at = 0; at < files.size(); ++at) {
    const FileRecord& file = files[at];
    const std::optional<std::string_view> parent = parent_text(file.path);
    if (!parent) continue;
    const std::vector<size_t>* matched = nullptr;
    auto known = chains.find(*parent);
    if (known != chains.end() && known->second.root == file.source_root) {
      matched = &known->second.matched;
    } else {
      std::vector<size_t> found;
      if (lies_within(*parent, file.source_root)) found = chain_of(*parent, file.source_root);
      if (known == chains.end()) {
        matched = &chains.emplace(*parent, Chain{file.source_root, std::move(found)})
                       .first->second.matched;
      } else {
        other_root = std::move(found);
        matched = &other_root;
      }
    }
    const auto time = file.time();
    for (size_t i : *matched) {
      FolderMatch& m = matches[i];
      m.file_count += 1;
      m.size_bytes += file.size_bytes;
      if (time && (!m.latest_modified || *time > *m.latest_modified)) m.latest_modified = time;
    }
  }

  std::string query;
  for (const auto& term : terms) {
    if (!query.empty()) query += ' ';
    query += term;
  }

  std::vector<Ranked> kept;
  for (auto& m : matches) {
    if (folder && !lies_within(m.path, *folder)) continue;
    if (m.latest_modified) {
      if ((window.from && *window.from > *m.latest_modified) ||
          (window.to && *window.to < *m.latest_modified)) {
        continue;
      }
    } else if (!window.unbounded()) {
      continue;
    }
    Ranked r;
    const std::string lower = unicode_lower(m.name);
    r.differs = lower != query;
    r.not_prefix = lower.compare(0, query.size(), query) != 0;
    r.depth = component_count(m.path);
    r.match = std::move(m);
    kept.push_back(std::move(r));
  }

  std::stable_sort(kept.begin(), kept.end(), [](const Ranked& a, const Ranked& b) {
    if (a.differs != b.differs) return !a.differs;
    if (a.not_prefix != b.not_prefix) return !a.not_prefix;
    if (a.depth != b.depth) return a.depth < b.depth;
    return a.match.latest_modified.value_or(0) > b.match.latest_modified.value_or(0);
  });

  std::vector<FolderMatch> out;
  const size_t n = std::min<size_t>(kept.size(), static_cast<size_t>(limit));
  for (size_t i = 0; i < n; ++i) out.push_back(std::move(kept[i].match));
  return out;
}

}  // namespace folder_search
}  // namespace pindor
