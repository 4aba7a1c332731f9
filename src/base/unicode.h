// Unicode text helpers shared by the index and the search: names, paths and search text are
// compared after the full Unicode lower-case mapping (not just ASCII; base/text_match.h has
// the ASCII-only one, for the words compared that way).
#pragma once

#include <string>
#include <string_view>

namespace pindor {

// The Unicode lower-case mapping of UTF-8 text, independent of the user's locale ("ÄRGER" →
// "ärger", "İ" → "i̇", a final capital sigma → "ς"). Invalid UTF-8 is first made valid with
// U+FFFD replacements.
std::string unicode_lower(std::string_view utf8);

// unicode_lower into `out`, whose buffer is reused (for a loop over many names).
void unicode_lower_into(std::string_view utf8, std::string& out);

// Whether two texts differ at most in case and Unicode form: the same once both are mapped
// with ICU's NFKC_Casefold ("Straße.txt" and "STRASSE.TXT", "é" composed and decomposed).
// Invalid UTF-8 is first made valid with U+FFFD replacements.
bool same_text_ignoring_case_and_form(std::string_view a, std::string_view b);

// Whether the character is drawn as nothing: a format character (general category Cf: the
// zero-width space, soft hyphen, word joiner, bidirectional marks, byte order mark) or one that
// Unicode says to draw as nothing where it is not supported (Default_Ignorable_Code_Point:
// variation selectors, the combining grapheme joiner).
bool is_invisible_char(char32_t code_point);

// Whether the character is white space (the White_Space property: blanks and line breaks of
// ASCII, the no-break space, the typographic spaces, the ideographic space).
bool is_unicode_space(char32_t code_point);

// One character in its NFKC_Casefold form, as UTF-8: the character it is a width or style
// variant of, without case (the fullwidth "Ｔ" gives "t", "ß" gives "ss"). An invisible
// character gives "".
std::string casefold_compat_char(char32_t code_point);

}  // namespace pindor
