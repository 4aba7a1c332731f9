// OrganizationAction: one entry of the organization journal (an executed suggestion) with the
// files it moved, in the order they were moved.
//
// A plain value; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.h"

namespace pindor {

struct OrganizationActionFile {
  std::string original_path;
  std::string new_path;

  bool operator==(const OrganizationActionFile&) const = default;
};

struct OrganizationAction {
  int64_t id = 0;
  std::string action_type;
  std::string title;
  std::optional<std::string> remark;
  int64_t created_at = 0;
  std::optional<int64_t> reverted_at;
  std::vector<OrganizationActionFile> files;

  bool operator==(const OrganizationAction&) const = default;
};

// Keys in declared order; absent optionals as null.
OrderedJson to_json(const OrganizationActionFile& file);
OrderedJson to_json(const OrganizationAction& action);

}  // namespace pindor
