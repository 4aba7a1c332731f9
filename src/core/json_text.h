// Reading one JSON text that comes from outside the process (a protocol line, an update
// manifest, an AI service's reply, a page's bridge message), with a bound on nesting.
//
// The parse is iterative and stops at the first array or object that opens more than
// kMaxJsonDepth levels deep, so a hostile text of a hundred thousand "[" costs one linear
// scan and no stack, and every value read can be copied, compared and written out by
// nlohmann's recursive routines without overflowing the stack. Work is linear in the length
// of the text. Values are built through nlohmann's public SAX interface, so either key order
// can be kept: `Json` sorts keys, `OrderedJson` keeps them in the order received.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/json_record.h"

namespace pindor {

// Arrays and objects may nest this deep; one level more is refused.
inline constexpr int kMaxJsonDepth = 127;

struct JsonTextOptions {
  // A key that occurs twice in one object makes the text invalid ("duplicate field `c`"),
  // reported only when the text is otherwise valid.
  bool refuse_repeated_keys = false;
};

// Why a text was not read.
struct JsonTextFault {
  enum class Kind {
    syntax,        // the reader's own fault; `description` is its message
    trailing_nul,  // a NUL byte after a complete value, which the reader takes for the end
    too_deep,      // "recursion limit exceeded"
    repeated_key,  // "duplicate field `{}`"
  };
  Kind kind = Kind::syntax;
  // The reader's message without its "[json.exception...] " tag ("parse error at line 1,
  // column 2: syntax error while parsing value - invalid literal; last read: 'x'"), any quoted
  // excerpt of the input cut to a few dozen bytes; or the texts named above.
  std::string description;
  // Where the fault lies, in bytes from the start of the text: how far the reader had read,
  // the NUL byte, or the bracket that opens one level too many.
  size_t offset = 0;
  // A whole value had been read before the fault (so what follows it is the fault).
  bool value_complete = false;
};

// Reads `text` (exactly one JSON value, JSON whitespace around it allowed) into `out`; the
// fault when it cannot. Instantiated for Json and OrderedJson.
template <typename J>
std::optional<JsonTextFault> read_json_text(std::string_view text, J& out,
                                            const JsonTextOptions& options = {});

// The value of `text`, else the fault's description; a nesting or NUL fault is followed by
// its place (" at line 1 column 128").
template <typename J>
Result<J> parse_json_text(std::string_view text, const JsonTextOptions& options = {});

// " at line {L} column {C}" for the byte at `offset` of `text` (both counted from 1).
std::string json_text_position(std::string_view text, size_t offset);

// Cuts a quoted excerpt of the input inside a reader's message ("last read: '...'",
// "number overflow parsing '...'") to at most 80 bytes, ending on a character boundary and
// marked with "...", so that one bad token of megabytes does not come back whole.
std::string shorten_json_excerpt(std::string description);

}  // namespace pindor
