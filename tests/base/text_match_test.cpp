// The one ASCII lower-casing of the program (the HTTP client and the file search each had their
// own; unicode_lower's ASCII path uses it too).
#include "base/text_match.h"

#include <gtest/gtest.h>

namespace pindor {
namespace {

// ascii_lower changes A-Z alone: the characters beside them in ASCII and every byte above it
// stay as they are.
TEST(TextMatch, AsciiLowerChangesOnlyAsciiCapitals) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const char expected = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : c;
    EXPECT_EQ(ascii_lower(c), expected) << b;
  }
}

}  // namespace
}  // namespace pindor
