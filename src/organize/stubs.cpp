// Placeholders while the organizer is written; replaced file by file.
#include "organize/cleanup_rules.h"
#include "organize/duplicate_finder.h"
#include "organize/file_mover.h"
#include "organize/organization_journal.h"
#include "organize/suggestion_executor.h"

namespace pindor {
namespace {
// Every function here that returns a Result or Status fails with this one message, so each
// organizer command reports the same error whatever its arguments.
Error not_ready() { return fail("Organizing is not available yet."); }
}  // namespace

Result<std::vector<CleanupSuggestion>> cleanup_suggestions(SharedDatabase&,
                                                           std::optional<int64_t>) {
  return not_ready();
}
Result<std::vector<FileRecord>> load_candidate_files(Database&) { return not_ready(); }
// Returns an empty list for any input, so no revision group is ever proposed.
std::vector<CleanupSuggestion> revision_group_suggestions(const std::vector<FileRecord>&) {
  return {};
}
// No stale-file suggestion comes back for any files; the age argument is not read.
std::optional<CleanupSuggestion> stale_file_suggestions(const std::vector<FileRecord>&, int64_t) {
  return std::nullopt;
}
std::optional<CleanupSuggestion> large_file_suggestions(const std::vector<FileRecord>&) {
  return std::nullopt;
}
// Both give an empty string for any text.
std::string revision_group_key(std::string_view) { return {}; }
std::string title_case_words(std::string_view) { return {}; }
std::optional<std::string> common_parent_folder(const std::vector<FileRecord>&) {
  return std::nullopt;
}
// Any action text, "rename" and "stash" included, is read as "move".
std::string normalize_action(std::string_view) { return "move"; }
// The text comes back unchanged, so a slash or NUL in it is kept.
std::string clean_file_name(std::string_view text) { return std::string(text); }
Result<std::filesystem::path> unique_destination(const std::filesystem::path&,
                                                 platform::FileOperations&) {
  return not_ready();
}
Status move_file_safely(const std::filesystem::path&, const std::filesystem::path&,
                        platform::FileOperations&, MoveFailure*) {
  return not_ready();
}
// No path counts as lying under any root, not even a path compared with itself.
bool lies_under_root(std::string_view, std::string_view) { return false; }
Result<OrganizationAction> execute_cleanup_suggestion(const CleanupSuggestion&,
                                                      const std::optional<std::string>&,
                                                      const std::optional<std::filesystem::path>&,
                                                      SharedDatabase&, platform::FileOperations&) {
  return not_ready();
}
Result<std::filesystem::path> destination_for_suggestion(
    const std::optional<std::filesystem::path>&, const CleanupSuggestion&, const FileRecord&,
    const std::string&, platform::FileOperations&) {
  return not_ready();
}
Result<std::vector<OrganizationAction>> list_organization_actions(SharedDatabase&) {
  return not_ready();
}
Result<std::vector<OrganizationAction>> revert_organization_action(int64_t, SharedDatabase&,
                                                                   platform::FileOperations&) {
  return not_ready();
}
Result<std::vector<OrganizationAction>> load_organization_actions(Database&) { return not_ready(); }
Result<std::vector<OrganizationActionFile>> load_action_files(Database&, int64_t) {
  return not_ready();
}

namespace duplicates {
// OrderedJson keeps insertion order, so the keys come out as id, size_bytes, wasted_bytes, files.
// The files go through pindor::to_json, written in full because the to_json overloads of this
// namespace would otherwise hide the outer one during name lookup.
OrderedJson to_json(const DuplicateGroup& g) {
  OrderedJson j = OrderedJson::object();
  j["id"] = g.id;
  j["size_bytes"] = g.size_bytes;
  j["wasted_bytes"] = g.wasted_bytes;
  j["files"] = pindor::to_json(g.files);
  return j;
}
// One element per group in input order; an empty vector gives an empty array, not null.
OrderedJson to_json(const std::vector<DuplicateGroup>& groups) {
  OrderedJson list = OrderedJson::array();
  for (const auto& g : groups) list.push_back(to_json(g));
  return list;
}
Result<std::vector<DuplicateGroup>> find(const std::filesystem::path&, uint64_t) {
  return not_ready();
}
// Takes the records by value and returns no subsets for any key function.
std::vector<std::vector<FileRecord>> split_by(
    std::vector<FileRecord>, const std::function<std::optional<Hash>(const FileRecord&)>&) {
  return {};
}
// Neither the sample hash nor the content hash is ever produced.
std::optional<Hash> sample_hash(const std::string&, int64_t) { return std::nullopt; }
std::optional<Hash> content_hash(const std::string&) { return std::nullopt; }
}  // namespace duplicates
}  // namespace pindor
