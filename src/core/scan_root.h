// ScanRoot: one folder the user chose for Pindor to search; one row of `scan_roots`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json_record.h"

namespace pindor {

struct ScanRoot {
  int64_t id = 0;
  std::string path;  // canonical folder path
  int64_t added_at = 0;

  bool operator==(const ScanRoot&) const = default;
};

OrderedJson to_json(const ScanRoot& root);

}  // namespace pindor
