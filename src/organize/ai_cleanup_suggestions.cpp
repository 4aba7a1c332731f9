/*
 * Asks an AI provider for organization suggestions and turns its answer into CleanupSuggestions.
 * ai_cleanup_suggestions loads the candidate files and scan roots while holding the lock, then
 * releases it and numbers at most 80 files. It sends them either to the hosted endpoint as a
 * request body, or to the OpenAI Responses API as prompt text with a strict schema. The reply is
 * parsed into an AiSuggestionSet. Each suggestion then passes through ai_suggestion_to_cleanup,
 * which drops unusable ones, until the limit is reached.
 */
#include "organize/ai_cleanup_suggestions.h"

#include <fmt/format.h>

#include <algorithm>

#include "ai/ai_config.h"
#include "base/path_prefix.h"
#include "base/search_text.h"
#include "index/scan_roots.h"
#include "organize/cleanup_rules.h"
#include "organize/file_mover.h"
#include "platform/link_free_path.h"

namespace pindor {
namespace {

constexpr std::string_view kSystemText =
    "You help non-technical civil engineering users reorganize local files. Return clear "
    "user-approved suggestions with an action of move, rename, or stash. Use stash instead of "
    "delete. Suggest target folders that are practical and based on existing folder paths when "
    "possible. Use only the provided file indices.";

constexpr std::string_view kUserTemplate =
    "Review these indexed local files and suggest at most {} organization actions. Prefer "
    "suggestions like move related files into an existing project folder, rename unclear "
    "single files, or stash probable temporary/old duplicates. For stash actions, explain that "
    "Pindor will move files to a recoverable Pindor stash folder, not permanently delete them. "
    "Return only JSON matching the schema.\n\nFiles:\n{}";

// Returns the text before the last slash. "/a/b.txt" gives "/a", "/b.txt" gives "/", and "b.txt"
// or "/" alone gives "".
std::string parent_folder_text(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return path.size() > 1 ? "/" : "";
  return path.substr(0, slash);
}

// An absent time becomes JSON null rather than a missing key, so every file object has the same
// keys.
Json nullable(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

// Each field is requested by both its position and its key (kind 0, action 1, title 2, reason 3,
// the three optional texts 4 to 6, file_indices 7), so the reader accepts either shape. The first
// field that fails ends the parse with that field's error.
Result<AiSuggestion> ai_suggestion_from_json(const Json& value) {
  auto reader = RecordReader::open(value, "AiSuggestion", 8);
  if (!reader) return reader.take_error();
  AiSuggestion s;
  const std::pair<std::string*, const char*> required[] = {
      {&s.kind, "kind"}, {&s.action, "action"}, {&s.title, "title"}, {&s.reason, "reason"}};
  for (size_t i = 0; i < 4; ++i) {
    auto text = reader->required_string(i, required[i].second);
    if (!text) return text.take_error();
    *required[i].first = std::move(*text);
  }
  const std::pair<std::optional<std::string>*, const char*> optional[] = {
      {&s.suggested_name, "suggested_name"},
      {&s.suggested_folder, "suggested_folder"},
      {&s.warning, "warning"}};
  for (size_t i = 0; i < 3; ++i) {
    auto text = reader->optional_string(4 + i, optional[i].second);
    if (!text) return text.take_error();
    *optional[i].first = std::move(*text);
  }
  // file_indices must be present and must be an array. A single element that json_to_uint64
  // rejects fails this suggestion, and therefore the whole set.
  const Json* indices = reader->find(7, "file_indices");
  if (!indices) return reader->missing("file_indices");
  if (!indices->is_array()) return fail(invalid_type_message(*indices, "a sequence"));
  for (const Json& item : *indices) {
    auto index = json_to_uint64(item);
    if (!index) return index.take_error();
    s.file_indices.push_back(*index);
  }
  return s;
}

bool has_nul(const std::optional<std::string>& s) {
  return s && s->find('\0') != std::string::npos;
}

// Whether the folder, read as the executor reads it (trimmed of white space, then split into
// components), climbs out of the folder it is taken from.
bool climbs_up(const std::optional<std::string>& folder) {
  // Only a component that is exactly ".." counts. For example, " a/../b " trims to "a/../b" and
  // climbs at its second component, while "..b/c" does not climb. An absent folder never climbs.
  if (!folder) return false;
  std::string_view rest = trim_white_space(*folder);
  for (;;) {
    const size_t slash = rest.find('/');
    if (rest.substr(0, slash) == "..") return true;
    if (slash == std::string_view::npos) return false;
    rest.remove_prefix(slash + 1);
  }
}

// The folder a move sends `file` to, as the executor takes `target`: an absolute one as it is,
// a relative one from the file's folder (or its scan root, for a path without one).
std::filesystem::path target_of(const std::string& target, const FileRecord& file) {
  // For example, the file "/p/x.pdf" with target "Archive" gives "/p/Archive", and the target
  // "/q/./r" gives "/q/r". A file path with no slash takes the trimmed scan root as its base
  // instead.
  const std::string_view trimmed = trim_white_space(target);
  if (!trimmed.empty() && trimmed.front() == '/') {
    return std::filesystem::path(std::string(trimmed)).lexically_normal();
  }
  std::string base = parent_folder_text(file.path);
  if (base.empty()) base = std::string(trim_white_space(file.source_root));
  return (std::filesystem::path(base) / std::string(trimmed)).lexically_normal();
}

// Whether a rename's name, once cleaned as the executor cleans it, is one: not empty, and not
// "." or "..", which name the folders around the file.
bool usable_name(const std::optional<std::string>& name) {
  if (!name) return false;
  // The check applies to the name after clean_file_name, so a name that cleans down to nothing or
  // to a dot folder is rejected even if the raw text looked fine.
  const std::string cleaned = clean_file_name(*name);
  return !cleaned.empty() && cleaned != "." && cleaned != "..";
}

}  // namespace

// The checks run in order: the folder text must be absolute, it must not lie in the data folder,
// it must lie in some scan root, no component below that root may start with a dot, and no link
// may lie on the way.
bool within_bounds(const std::filesystem::path& folder, const SuggestionBounds& bounds) {
  const std::string text = folder.string();
  if (text.empty() || text.front() != '/') return false;
  if (bounds.data_folder && lies_within(text, bounds.data_folder->lexically_normal().string())) {
    return false;
  }
  const std::string* root = nullptr;
  // The longest matching root wins, so the hidden-name test counts from the nearest root. With
  // roots "/w" and "/w/.p", the folder "/w/.p/q" is measured from "/w/.p" and passes. Measured
  // from "/w", the ".p" component would reject it.
  for (const std::string& candidate : bounds.scan_roots) {
    if (!candidate.empty() && lies_within(text, candidate) &&
        (!root || candidate.size() > root->size())) {
      root = &candidate;
    }
  }
  if (!root) return false;
  const std::filesystem::path below = folder.lexically_relative(*root);
  // "." is exempt because it is the component lexically_relative gives when the folder is the root
  // itself.
  for (const auto& part : below) {
    const std::string name = part.string();
    if (!name.empty() && name != "." && name.front() == '.') return false;
  }
  // Resolved without following links: a folder on the way that is a link leads out of the root.
  return !platform::first_link_in(folder);
}

// The set has one field, "suggestions", at position 0. An empty array gives an empty set, and one
// bad suggestion fails all of them.
Result<AiSuggestionSet> ai_suggestion_set_from_json(const Json& value) {
  auto reader = RecordReader::open(value, "AiSuggestionSet", 1);
  if (!reader) return reader.take_error();
  const Json* list = reader->find(0, "suggestions");
  if (!list) return reader->missing("suggestions");
  if (!list->is_array()) return fail(invalid_type_message(*list, "a sequence"));
  AiSuggestionSet set;
  for (const Json& item : *list) {
    auto s = ai_suggestion_from_json(item);
    if (!s) return s.take_error();
    set.suggestions.push_back(std::move(*s));
  }
  return set;
}

// Each index equals the file's position in `candidates`. ai_suggestion_to_cleanup relies on this
// to map the answer's indices back onto `sent`.
std::vector<BackendCandidateFile> backend_candidates(const std::vector<FileRecord>& candidates) {
  std::vector<BackendCandidateFile> out;
  const size_t n = std::min(candidates.size(), kAiCandidateFileCount);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const FileRecord& r = candidates[i];
    out.push_back(
        {i, r.name, r.extension, r.size_bytes, r.modified_at, parent_folder_text(r.path)});
  }
  return out;
}

// For example, an absent limit gives 8, 0 gives 1, and 50 gives 12.
uint64_t ai_cleanup_limit(std::optional<int64_t> limit) {
  if (!limit) return 8;
  return static_cast<uint64_t>(std::clamp<int64_t>(*limit, 1, 12));
}

// OrderedJson keeps insertion order, so the hosted body lists each file's keys exactly as they are
// written here.
OrderedJson backend_suggestions_request(const std::vector<BackendCandidateFile>& files,
                                        uint64_t limit) {
  OrderedJson list = OrderedJson::array();
  for (const auto& f : files) {
    OrderedJson item = OrderedJson::object();
    item["index"] = f.index;
    item["name"] = f.name;
    item["extension"] = f.extension;
    item["size_bytes"] = f.size_bytes;
    item["modified_at"] = f.modified_at ? OrderedJson(*f.modified_at) : OrderedJson(nullptr);
    item["folder"] = f.folder;
    list.push_back(std::move(item));
  }
  OrderedJson body = OrderedJson::object();
  body["files"] = std::move(list);
  body["limit"] = limit;
  return body;
}

// Unlike the hosted body, this uses Json, so the keys come out sorted. The list is dumped with an
// indent of 2 and without escaping non-ASCII characters. Invalid UTF-8 in a file name is replaced
// rather than making dump throw.
std::string ai_cleanup_user_text(const std::vector<BackendCandidateFile>& files, uint64_t limit) {
  Json list = Json::array();
  for (const auto& f : files) {
    list.push_back(Json{{"extension", f.extension},
                        {"folder", f.folder},
                        {"index", f.index},
                        {"modified_at", nullable(f.modified_at)},
                        {"name", f.name},
                        {"size_bytes", f.size_bytes}});
  }
  return fmt::format(fmt::runtime(kUserTemplate), limit,
                     list.dump(2, ' ', false, Json::error_handler_t::replace));
}

// Every property is listed as required, and the optional texts are typed string-or-null instead of
// being left out. Each suggestion names between 1 and 8 non-negative file indices.
Json ai_cleanup_schema(uint64_t limit) {
  const Json text = Json{{"type", "string"}};
  const Json text_or_null = Json{{"type", Json::array({"string", "null"})}};
  const Json suggestion = Json{
      {"additionalProperties", false},
      {"properties",
       Json{
           {"action", Json{{"enum", Json::array({"move", "rename", "stash"})}, {"type", "string"}}},
           {"file_indices", Json{{"items", Json{{"minimum", 0}, {"type", "integer"}}},
                                 {"maxItems", 8},
                                 {"minItems", 1},
                                 {"type", "array"}}},
           {"kind", text},
           {"reason", text},
           {"suggested_folder", text_or_null},
           {"suggested_name", text_or_null},
           {"title", text},
           {"warning", text_or_null}}},
      {"required", Json::array({"kind", "action", "title", "reason", "suggested_name",
                                "suggested_folder", "warning", "file_indices"})},
      {"type", "object"}};
  return Json{
      {"additionalProperties", false},
      {"properties",
       Json{{"suggestions", Json{{"items", suggestion}, {"maxItems", limit}, {"type", "array"}}}}},
      {"required", Json::array({"suggestions"})},
      {"type", "object"}};
}

// Cheap text checks run first. Next comes the action, normalized by normalize_action, and the
// rename name. The file indices come after that, and the per-file bounds of a move come last,
// because that check needs the selected files and can touch the file system.
std::optional<CleanupSuggestion> ai_suggestion_to_cleanup(size_t position,
                                                          const AiSuggestion& suggestion,
                                                          const std::vector<FileRecord>& sent,
                                                          const SuggestionBounds& bounds) {
  if (has_nul(suggestion.suggested_name) || has_nul(suggestion.suggested_folder) ||
      climbs_up(suggestion.suggested_folder)) {
    return std::nullopt;
  }
  const std::string action = normalize_action(suggestion.action);
  if (action == "rename" && !usable_name(suggestion.suggested_name)) return std::nullopt;
  // Each file once: moving a file twice moves it once anyway, and an answer repeating one
  // index millions of times must not become millions of file records.
  std::vector<FileRecord> files;
  // Indices at or past `sent.size()` are skipped, as are repeats. For example, [3, 3, 99] with 80
  // files sent selects only record 3.
  std::vector<bool> taken(sent.size(), false);
  for (const uint64_t index : suggestion.file_indices) {
    if (index >= sent.size() || taken[static_cast<size_t>(index)]) continue;
    taken[static_cast<size_t>(index)] = true;
    files.push_back(sent[static_cast<size_t>(index)]);
  }
  if (files.empty()) return std::nullopt;
  // Each file's target, since a relative folder is taken from each file's own folder.
  if (action == "move" && suggestion.suggested_folder &&
      !trim_white_space(*suggestion.suggested_folder).empty()) {
    for (const FileRecord& file : files) {
      if (!within_bounds(target_of(*suggestion.suggested_folder, file), bounds)) {
        return std::nullopt;
      }
    }
  }

  CleanupSuggestion out;
  // The id uses the suggestion's position in the answer, not among the kept ones. If positions 0
  // and 2 are kept, their ids are "ai-0" and "ai-2".
  out.id = fmt::format("ai-{}", position);
  out.kind = fmt::format("AI: {}", suggestion.kind);
  out.action = action;
  out.title = suggestion.title;
  out.reason = suggestion.reason;
  out.suggested_name = suggestion.suggested_name;
  out.suggested_folder = suggestion.suggested_folder;
  out.warning = suggestion.warning;
  out.files = std::move(files);
  return out;
}

// Any failure while loading, reaching the provider or parsing is returned as the error, and in
// that case no suggestion is returned.
Result<std::vector<CleanupSuggestion>> ai_cleanup_suggestions(
    SharedDatabase& shared, std::optional<int64_t> limit, const AiTransport& transport,
    const std::optional<std::filesystem::path>& data_folder) {
  const uint64_t effective = ai_cleanup_limit(limit);

  std::vector<FileRecord> sent;
  SuggestionBounds bounds;
  bounds.data_folder = data_folder;
  {
    auto db = shared.lock();
    auto candidates = load_candidate_files(*db);
    if (!candidates) return candidates.take_error();
    sent = std::move(*candidates);
    auto roots = load_scan_roots(*db);
    if (!roots) return roots.take_error();
    for (const ScanRoot& root : *roots) bounds.scan_roots.push_back(root.path);
    // The truncation happens before numbering, so `sent` and `files` stay the same length and the
    // same order. Index i of the answer always means sent[i].
    if (sent.size() > kAiCandidateFileCount) sent.resize(kAiCandidateFileCount);
    db.unlock();  // no database access from here on; the request must not hold the index up
  }
  // When the index holds no candidates, no request is made and the result is empty.
  if (sent.empty()) return std::vector<CleanupSuggestion>();
  const std::vector<BackendCandidateFile> files = backend_candidates(sent);

  AiSuggestionSet answer;
  // Both exchanges hand the reply to this reader. A parse error becomes the exchange's error, and
  // on success the set is stored in `answer`.
  const AiReplyReader read = [&answer](const Json& value) -> Status {
    auto parsed = ai_suggestion_set_from_json(value);
    if (!parsed) return parsed.take_error();
    answer = std::move(*parsed);
    return {};
  };
  // A hosted configuration takes precedence. Only without one is the OpenAI configuration read,
  // and if that is missing, its error is returned.
  if (const auto hosted = lumicor_api_config()) {
    const OrderedJson body = backend_suggestions_request(files, effective);
    if (Status s = hosted_exchange(*hosted, "/ai/organization/suggestions", body, read, transport);
        !s) {
      return s.take_error();
    }
  } else {
    auto openai = openai_config();
    if (!openai) return openai.take_error();
    const ResponsesPrompt prompt{std::string(kSystemText), ai_cleanup_user_text(files, effective),
                                 "cleanup_suggestions", ai_cleanup_schema(effective)};
    if (Status s = responses_exchange(*openai, prompt, read, "Could not parse AI suggestions: {}",
                                      transport);
        !s) {
      return s.take_error();
    }
  }

  std::vector<CleanupSuggestion> kept;
  for (size_t position = 0; position < answer.suggestions.size(); ++position) {
    // Suggestions that were dropped do not count toward `effective`. Later valid ones still fill
    // the list up to the limit.
    if (kept.size() >= effective) break;
    if (auto s = ai_suggestion_to_cleanup(position, answer.suggestions[position], sent, bounds)) {
      kept.push_back(std::move(*s));
    }
  }
  return kept;
}

}  // namespace pindor
