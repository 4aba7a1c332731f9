/*
 * Reads the current time from the platform clock in whole seconds.
 */
#include "core/now.h"

#include "platform/clock.h"

namespace pindor {

int64_t now_ts() { return platform::unix_seconds_now(); }

}  // namespace pindor
