/*
 * Serializes a scan root as an ordered JSON object: id, path, added_at.
 */
#include "core/scan_root.h"

namespace pindor {

OrderedJson to_json(const ScanRoot& root) {
  OrderedJson j = OrderedJson::object();
  j["id"] = root.id;
  j["path"] = root.path;
  j["added_at"] = root.added_at;
  return j;
}

}  // namespace pindor
