// Path texts as the index stores them (UTF-8 text of absolute paths): the parent and the last
// component, read from the end. On Linux only "/" separates components; "\" is an ordinary
// character of a name.
//
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string_view>

#include "base/path_components.h"
#include "base/path_prefix.h"

namespace pindor {

// The path without its last component ("/a/b.txt" → "/a", "/a.txt" → "/", "a.txt" → "");
// none for "/" and for the empty text.
std::optional<std::string_view> parent_text(std::string_view path);

// The last component; none when there is none ("/", "", a path ending in "..").
std::optional<std::string_view> last_component(std::string_view path);

// Components (split_components, component_count) come from base/path_components.h, folder
// containment (lies_within, component_below) from base/path_prefix.h.

// The text without trailing "/" characters.
std::string_view trim_trailing_slashes(std::string_view text);

}  // namespace pindor
