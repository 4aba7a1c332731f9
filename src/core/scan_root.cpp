#include "core/scan_root.h"

namespace pindor {

OrderedJson to_json(const ScanRoot& root) {
  OrderedJson j = OrderedJson::object();
  j["id"] = root.id;
  j["path"] = root.path;
  j["added_at"] = root.added_at;
  return j;
}

OrderedJson to_json(const std::vector<ScanRoot>& roots) {
  OrderedJson list = OrderedJson::array();
  for (const auto& r : roots) list.push_back(to_json(r));
  return list;
}

}  // namespace pindor
