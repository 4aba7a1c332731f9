// The small statement runner that executing a suggestion, undoing a journal entry and settling
// what a killed run left share: one id-keyed statement run once.
//
// Thread safety: each runs on the connection it is given, from the caller's thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "base/result.h"
#include "core/database.h"

namespace pindor {

// Prepares `sql`, binds `values` to ?1, ?2, ... in order and runs it to the end.
Status run_with_ids(Database& db, std::string_view sql, std::initializer_list<int64_t> values);

}  // namespace pindor
