// The one place where an errno value becomes the text shown to the user.
#pragma once

#include <string>

namespace pindor::platform {

// "No such file or directory (os error 2)": the system's description with its number, so a
// message stays searchable whatever the locale's wording.
std::string os_error_message(int error_number);

// os_error_message(errno), read at the call.
std::string last_os_error();

}  // namespace pindor::platform
