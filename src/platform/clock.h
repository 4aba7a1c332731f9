// The wall clock. Every stored time is whole Unix seconds taken from here.
#pragma once

#include <cstdint>

namespace pindor::platform {

// Current system time in whole seconds since the Unix epoch (UTC), truncated.
int64_t unix_seconds_now();

}  // namespace pindor::platform
