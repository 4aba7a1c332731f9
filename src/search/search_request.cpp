/*
 * Builds a SearchRequest from JSON by opening a nine-field record reader and reading each field by
 * its position and key name. It stops at the first failing read and returns that error. The scalar
 * fields go through the reader's optional readers by way of a local macro; the extensions list
 * goes through optional_list instead.
 */
#include "search/search_request.h"

namespace pindor {
namespace {

Result<std::optional<std::vector<std::string>>> optional_list(const RecordReader& reader,
                                                              size_t index, std::string_view name) {
  const Json* v = reader.find(index, name);
  // A missing key and a JSON null both end here as an absent list, so only a non-null value
  // reaches string_list.
  if (!v || v->is_null()) return std::optional<std::vector<std::string>>();
  auto list = reader.string_list(index, name, true);
  if (!list) return list.take_error();
  return std::optional<std::vector<std::string>>(std::move(*list));
}

}  // namespace

Result<SearchRequest> search_request_from_json(const Json& value) {
  auto reader = RecordReader::open(value, "SearchRequest", 9);
  if (!reader) return reader.take_error();
  SearchRequest r;

// Each use reads one field by its array index and key name, returns the reader's error at once,
// and moves the value into r.
#define PINDOR_READ_FIELD(field, index, read) \
  {                                           \
    auto v = reader->read(index, #field);     \
    if (!v) return v.take_error();            \
    r.field = std::move(*v);                  \
  }

  PINDOR_READ_FIELD(keywords, 0, optional_string)
  PINDOR_READ_FIELD(description, 1, optional_string) {
    auto v = optional_list(*reader, 2, "extensions");
    if (!v) return v.take_error();
    r.extensions = std::move(*v);
  }
  PINDOR_READ_FIELD(extension, 3, optional_string)
  PINDOR_READ_FIELD(folder_path, 4, optional_string)
  PINDOR_READ_FIELD(rough_time, 5, optional_string)
  PINDOR_READ_FIELD(date_from, 6, optional_int)
  PINDOR_READ_FIELD(date_to, 7, optional_int)
  PINDOR_READ_FIELD(limit, 8, optional_int)
#undef PINDOR_READ_FIELD
  return r;
}

}  // namespace pindor
