#pragma once

#include <cstdint>

namespace pindor {

// The current time in whole Unix seconds; every stored time comes from here.
int64_t now_ts();

}  // namespace pindor
