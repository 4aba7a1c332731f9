// Unicode text helpers shared by the index and the search: names, paths and search text are
// compared after the full Unicode lower-case mapping (not just ASCII).
#pragma once

#include <string>
#include <string_view>

namespace pindor {

// The Unicode lower-case mapping of UTF-8 text, independent of the user's locale ("ÄRGER" →
// "ärger", "İ" → "i̇", a final capital sigma → "ς"). Invalid UTF-8 is first made valid with
// U+FFFD replacements.
std::string unicode_lower(std::string_view utf8);

}  // namespace pindor
