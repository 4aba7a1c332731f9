// UTF-8 checks for file-system names, which on Linux are arbitrary bytes.
#pragma once

#include <string>
#include <string_view>

namespace pindor::platform {

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text with each invalid sequence replaced by U+FFFD (one replacement per
// maximal invalid subpart, as the Unicode standard recommends).
std::string lossy_utf8(std::string_view bytes);

}  // namespace pindor::platform
