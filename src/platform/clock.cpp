/*
 * Reads the system clock as whole Unix seconds, dropping any fraction.
 */
#include "platform/clock.h"

#include <chrono>

namespace pindor::platform {

int64_t unix_seconds_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace pindor::platform
