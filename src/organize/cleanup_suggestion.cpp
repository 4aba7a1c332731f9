/*
 * Converts a CleanupSuggestion to and from JSON. to_json writes every field in declared order, and
 * cleanup_suggestion_from_json reads the same nine fields through a RecordReader, by position (0
 * to 8) or by name, returning the first failure met.
 */
#include "organize/cleanup_suggestion.h"

namespace pindor {
namespace {

OrderedJson optional_text(const std::optional<std::string>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

}  // namespace

OrderedJson to_json(const CleanupSuggestion& s) {
  OrderedJson j = OrderedJson::object();
  j["id"] = s.id;
  j["kind"] = s.kind;
  j["action"] = s.action;
  j["title"] = s.title;
  j["reason"] = s.reason;
  j["suggested_name"] = optional_text(s.suggested_name);
  j["suggested_folder"] = optional_text(s.suggested_folder);
  j["warning"] = optional_text(s.warning);
  j["files"] = to_json(s.files);
  return j;
}

Result<CleanupSuggestion> cleanup_suggestion_from_json(const Json& value) {
  // The 9 is the field count; the indexes below are each field's place in the array form.
  auto reader = RecordReader::open(value, "CleanupSuggestion", 9);
  if (!reader) return reader.take_error();
  CleanupSuggestion s;
  struct Text {
    size_t index;
    const char* name;
    std::string* out;
  };
  // Fields 0 to 4 are required text; the first missing or non-string one ends the read.
  for (const Text& t :
       {Text{0, "id", &s.id}, Text{1, "kind", &s.kind}, Text{2, "action", &s.action},
        Text{3, "title", &s.title}, Text{4, "reason", &s.reason}}) {
    auto text = reader->required_string(t.index, t.name);
    if (!text) return text.take_error();
    *t.out = std::move(*text);
  }
  struct Optional {
    size_t index;
    const char* name;
    std::optional<std::string>* out;
  };
  for (const Optional& o :
       {Optional{5, "suggested_name", &s.suggested_name},
        Optional{6, "suggested_folder", &s.suggested_folder}, Optional{7, "warning", &s.warning}}) {
    auto text = reader->optional_string(o.index, o.name);
    if (!text) return text.take_error();
    *o.out = std::move(*text);
  }
  // Unlike the optionals, `files` must be present and an array; one bad record fails the whole
  // suggestion rather than dropping that file.
  const Json* files = reader->find(8, "files");
  if (!files) return reader->missing("files");
  if (!files->is_array()) return fail(invalid_type_message(*files, "a sequence"));
  s.files.reserve(files->size());
  for (const Json& item : *files) {
    auto record = file_record_from_json(item);
    if (!record) return record.take_error();
    s.files.push_back(std::move(*record));
  }
  return s;
}

}  // namespace pindor
