/*
 * Asks an AI provider to turn a plain description of a file into search filters, then normalizes
 * the answer. ai_interpret_search trims the description and sends it to the hosted service when
 * lumicor_api_config gives a base URL, otherwise to OpenAI with a system text, a filled template
 * and the strict schema from search_interpretation_schema. Both paths hand the reply to one reader
 * closure, which parses it with search_interpretation_from_json into a local answer. Extensions
 * are cleaned only after a successful exchange.
 */
#include "search/ai_search_interpretation.h"

#include <fmt/format.h>

#include "ai/ai_config.h"
#include "base/search_text.h"
#include "base/unicode.h"

namespace pindor {
namespace {

constexpr std::string_view kSystemText =
    "Interpret a non-technical user's local file search description. Return only search "
    "filters. Do not invent exact filenames.";

// The one {} receives the trimmed description; braces typed by the user are harmless because the
// description is passed as an argument, not as format text.
constexpr std::string_view kUserTemplate =
    "Description: {}\n\nMap domain words to likely file types. Examples: spreadsheet/excel -> "
    "xlsx,xls,csv; CAD/drawing -> dwg,dxf; PDF -> pdf; Word/report/document -> docx,doc,pdf; "
    "photo/image -> jpg,jpeg,png. Extract useful project/filename keywords and rough date if "
    "mentioned.";

// An absent text becomes JSON null rather than a missing key, so to_json always writes all three
// keys.
Json nullable(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

}  // namespace

OrderedJson to_json(const SearchInterpretation& interpretation) {
  OrderedJson out = OrderedJson::object();
  out["keywords"] = nullable(interpretation.keywords);
  out["extensions"] = interpretation.extensions;
  out["rough_time"] = nullable(interpretation.rough_time);
  return out;
}

Result<SearchInterpretation> search_interpretation_from_json(const Json& value) {
  // The 3 is the field count; positions 0 to 2 below select the same fields whether the reply is
  // an object or an array of three values.
  auto reader = RecordReader::open(value, "SearchInterpretation", 3);
  if (!reader) return reader.take_error();
  auto keywords = reader->optional_string(0, "keywords");
  if (!keywords) return keywords.take_error();
  auto extensions = reader->string_list(1, "extensions", true);
  if (!extensions) return extensions.take_error();
  auto rough_time = reader->optional_string(2, "rough_time");
  if (!rough_time) return rough_time.take_error();
  // Each read returns on its first error, so no partly filled interpretation is ever returned.
  return SearchInterpretation{std::move(*keywords), std::move(*extensions), std::move(*rough_time)};
}

// Strict structured output requires every property to be listed in "required" and
// "additionalProperties" to be false, so optional fields are expressed by allowing null in "type";
// for rough_time, null must also appear in the enum.
Json search_interpretation_schema() {
  const Json string_or_null = Json::array({"string", "null"});
  return Json{
      {"additionalProperties", false},
      {"properties",
       Json{
           {"extensions", Json{{"description", "Likely file extensions without dots, lowercase."},
                               {"items", Json{{"type", "string"}}},
                               {"type", "array"}}},
           {"keywords", Json{{"description",
                              "Short comma-separated practical filename/project terms. Exclude "
                              "date words and generic words."},
                             {"type", string_or_null}}},
           {"rough_time",
            Json{{"enum", Json::array({"today", "yesterday", "last week", "last month", nullptr})},
                 {"type", string_or_null}}},
       }},
      {"required", Json::array({"keywords", "extensions", "rough_time"})},
      {"type", "object"},
  };
}

// Example: " .XLSX " trims to ".XLSX", loses its dot to "XLSX" and lowers to "xlsx"; ".." strips
// to nothing and is dropped.
std::vector<std::string> clean_extensions(const std::vector<std::string>& extensions) {
  std::vector<std::string> out;
  out.reserve(extensions.size());
  for (const std::string& entry : extensions) {
    std::string_view e = trim_white_space(entry);
    while (!e.empty() && e.front() == '.') e.remove_prefix(1);
    std::string lowered = unicode_lower(e);
    if (!lowered.empty()) out.push_back(std::move(lowered));
  }
  return out;
}

Result<SearchInterpretation> ai_interpret_search(std::string_view description,
                                                 const AiTransport& transport) {
  const std::string trimmed(trim_white_space(description));
  // Returning here means a blank description needs neither a key nor a base URL.
  if (trimmed.empty()) return SearchInterpretation{};

  SearchInterpretation answer;
  // The closure writes into `answer` by reference; `answer` stays empty until a reply parses, and
  // the closure is only used during this call.
  const AiReplyReader read = [&answer](const Json& value) -> Status {
    auto parsed = search_interpretation_from_json(value);
    if (!parsed) return parsed.take_error();
    answer = std::move(*parsed);
    return {};
  };

  // The hosted service takes precedence; the OpenAI key is read only when no hosted base URL is
  // set. The hosted request carries just the description, not the prompt or the schema.
  if (const auto hosted = lumicor_api_config()) {
    OrderedJson body = OrderedJson::object();
    body["description"] = trimmed;
    if (Status s = hosted_exchange(*hosted, "/ai/search/interpret", body, read, transport); !s) {
      return s.take_error();
    }
  } else {
    auto openai = openai_config();
    if (!openai) return openai.take_error();
    const ResponsesPrompt prompt{std::string(kSystemText),
                                 fmt::format(fmt::runtime(kUserTemplate), trimmed),
                                 "search_interpretation", search_interpretation_schema()};
    if (Status s = responses_exchange(*openai, prompt, read,
                                      "Could not parse AI search interpretation: {}", transport);
        !s) {
      return s.take_error();
    }
  }
  // Cleaning applies to replies from either provider, since the hosted reply is not checked
  // against the schema here.
  answer.extensions = clean_extensions(answer.extensions);
  return answer;
}

}  // namespace pindor
