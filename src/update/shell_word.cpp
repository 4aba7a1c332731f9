/*
 * Wraps text in single quotes, closing and reopening them around each embedded single quote.
 */
#include "update/shell_word.h"

namespace pindor::update {

std::string shell_word(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace pindor::update
