/*
 * Serializes a journal entry into a JSON object, nesting each of its file moves as an object built
 * by the per-file overload.
 */
#include "organize/organization_action.h"

namespace pindor {

OrderedJson to_json(const OrganizationActionFile& file) {
  OrderedJson j = OrderedJson::object();
  j["original_path"] = file.original_path;
  j["new_path"] = file.new_path;
  return j;
}

OrderedJson to_json(const OrganizationAction& a) {
  OrderedJson j = OrderedJson::object();
  j["id"] = a.id;
  j["action_type"] = a.action_type;
  j["title"] = a.title;
  j["remark"] = a.remark ? OrderedJson(*a.remark) : OrderedJson(nullptr);
  j["created_at"] = a.created_at;
  j["reverted_at"] = a.reverted_at ? OrderedJson(*a.reverted_at) : OrderedJson(nullptr);
  OrderedJson files = OrderedJson::array();
  // Files are appended in the vector's order, so the array keeps the order in which they were
  // moved.
  for (const auto& f : a.files) files.push_back(to_json(f));
  j["files"] = std::move(files);
  return j;
}

}  // namespace pindor
