// Reading one JSON text from one protocol line, with a bound on nesting.
//
// The parse is iterative and stops as soon as arrays and objects nest deeper than
// kMaxJsonDepth, so a hostile line of a hundred thousand "[" costs one linear scan and no
// stack. Work is linear in the length of the line.
//
// Thread safety: a pure function.
#pragma once

#include <string_view>

#include "base/result.h"
#include "core/json_record.h"

namespace pindor::mcp {

inline constexpr int kMaxJsonDepth = 127;

// The value of `text` when it holds exactly one JSON value (JSON whitespace around it
// allowed), else the reader's description of the fault followed by where it lies, e.g.
// "trailing characters at line 1 column 3" or "recursion limit exceeded at line 1 column 128".
Result<Json> parse_json_line(std::string_view text);

}  // namespace pindor::mcp
