// Reading one JSON text from one protocol line, through the shared depth-limited reader
// (core/json_text.h: 127 levels read, 128 refused), with the faults described in this
// mode's own words.
//
// Thread safety: a pure function.
#pragma once

#include <string_view>

#include "base/result.h"
#include "core/json_record.h"

namespace pindor::mcp {

// The value of `text` when it holds exactly one JSON value (JSON whitespace around it
// allowed), else the reader's description of the fault followed by where it lies, e.g.
// "trailing characters at line 1 column 3" or "recursion limit exceeded at line 1 column 128".
Result<Json> parse_json_line(std::string_view text);

}  // namespace pindor::mcp
