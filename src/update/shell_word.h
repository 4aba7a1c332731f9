// A text written as one word of a POSIX shell command line, for commands shown to the user to
// paste: whatever the text holds (quotes, spaces, newlines, "$" or ";"), the shell reads back
// that text as one argument and runs nothing of it.
//
// Thread safety: stateless; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace pindor::update {

// `text` in single quotes, each single quote in it written as '\''.
std::string shell_word(std::string_view text);

}  // namespace pindor::update
