// UTF-8 decoding for text that may hold any bytes (file-system names on Linux are arbitrary
// bytes): the one decoder of the program. An invalid sequence reads as U+FFFD, one per maximal
// invalid subpart, as the Unicode standard recommends.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pindor {

// One character decoded at byte `at` (< text.size()): its code point (U+FFFD for an invalid
// sequence), its length in bytes and whether it was valid.
struct DecodedChar {
  char32_t code_point = 0;
  size_t length = 1;
  bool valid = true;
};
DecodedChar decode_utf8_at(std::string_view text, size_t at);

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text with each invalid sequence replaced by U+FFFD (one replacement per
// maximal invalid subpart, as the Unicode standard recommends).
std::string lossy_utf8(std::string_view bytes);

}  // namespace pindor
