#include "platform/os_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace pindor::platform {

std::string os_error_message(int error_number) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in `buffer`.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, error_number);
}

std::string last_os_error() { return os_error_message(errno); }

}  // namespace pindor::platform
