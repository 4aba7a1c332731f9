#include "search/folder_search.h"

#include <algorithm>
#include <unordered_map>

#include "core/unicode.h"
#include "search/file_search.h"
#include "search/path_text.h"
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

OrderedJson to_json(const std::vector<FolderMatch>& matches) {
  OrderedJson j = OrderedJson::array();
  for (const auto& m : matches) j.push_back(to_json(m));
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

bool name_holds_terms(std::string_view name, const std::vector<std::string>& terms) {
  const std::string lower = unicode_lower(name);
  for (const auto& term : terms) {
    if (lower.find(term) == std::string::npos) return false;
  }
  return true;
}

}  // namespace

Result<std::vector<FolderMatch>> find_folders(Database& db, const SearchRequest& request) {
  const std::vector<std::string> terms = merge_terms(request.keywords, request.description);
  if (terms.empty()) return std::vector<FolderMatch>();
  const int64_t limit = clamp_limit(request.limit, kDefaultLimit, kMaxLimit);
  const std::optional<std::string> folder = normalize_optional_folder(request.folder_path);
  const TimeWindow window = date_window(request.rough_time, request.date_from, request.date_to);

  auto candidates = load_search_candidates(db, terms, {}, std::nullopt, std::nullopt);
  if (!candidates) return candidates.take_error();

  // Matches in the order they were first met; `index` finds a folder's match by path.
  std::vector<FolderMatch> matches;
  std::unordered_map<std::string, size_t> index;
  // Whether a folder's own name holds every term, decided once per folder path.
  std::unordered_map<std::string, bool> name_matches;

  for (const FileRecord& file : *candidates) {
    std::optional<std::string_view> f = parent_text(file.path);
    if (!f) continue;
    const auto time = file.time();
    while (f) {
      if (!lies_within(*f, file.source_root)) break;
      const std::string_view name = last_component(*f).value_or("");
      if (!name.empty()) {
        const std::string path(*f);
        auto known = name_matches.find(path);
        if (known == name_matches.end()) {
          known = name_matches.emplace(path, name_holds_terms(name, terms)).first;
        }
        if (known->second) {
          auto [it, inserted] = index.emplace(path, matches.size());
          if (inserted) {
            FolderMatch m;
            m.path = path;
            m.name = std::string(name);
            m.source_root = file.source_root;
            matches.push_back(std::move(m));
          }
          FolderMatch& m = matches[it->second];
          m.file_count += 1;
          m.size_bytes += file.size_bytes;
          if (time && (!m.latest_modified || *time > *m.latest_modified)) m.latest_modified = time;
        }
      }
      if (same_path(*f, file.source_root)) break;
      f = parent_text(*f);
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

Result<std::vector<FolderMatch>> search_folders(const SearchRequest& request,
                                                SharedDatabase& shared) {
  auto db = shared.lock();
  return find_folders(*db, request);
}

}  // namespace folder_search
}  // namespace pindor
