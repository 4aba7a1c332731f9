// Keeping credentials out of error texts. A service may echo what it was sent in an error body
// (its own way: JSON-escaped, percent-encoded, base64-encoded inside a Basic header, inside an
// HTML page, hex-encoded, in another case), and that body reaches the user's screen, or a
// screenshot of it.
//
// Each secret is found however it is spelled: byte by byte, every character may stand as
// itself in either case (a letter other than ASCII, or a fullwidth one, compared in its
// NFKC_Casefold form), as %XX (either case), quoted-printable's =XX, \xXX or two hex digits,
// as a JSON escape (\/, \", \\, or \uXXXX, a surrogate pair included, for its code point; \xXX
// and \uXXXX also with their backslash escaped once more, as a JSON string holds a text with
// escapes), or as an HTML character reference ("&#116;", "&#x74;", "&sol;"). Every reading is
// tried at each position, so a "%" or "\" of the secret is found written as itself or escaped;
// its base64 forms (standard and URL-safe, at each of the three alignments it can take inside a
// longer text, so "user:password" in a Basic header is found too) are found the same way.
//
// Not only a whole secret is hidden: so is every run of 8 or more of its characters (or of the
// characters of its base64 forms), so that a secret shown in parts (cut by a control character
// in a reader's excerpt, split by a line break, or cut short) shows no part of that length.
// What may stand between its characters while it still reads whole is passed over: control
// characters, white space and characters drawn as nothing (the zero-width space, the soft
// hyphen, the word joiner), each as itself, as a JSON escape (\t, \u200b), as %XX, =XX or
// \xXX bytes, as an HTML character reference ("&shy;") or, for control characters, as
// "<U+0001>" as a JSON reader's excerpt shows one; HTML tags; and quoted-printable's soft line
// breaks. A secret cut into pieces of any length still counts as one run; a match begins and
// ends on a character of the secret, so the blanks and tags around it stay.
//
// Secrets shorter than 8 characters are not searched for: they would strike ordinary words
// ("AI request failed" holds every one-letter token many times). They are still sent.
//
// Thread safety: a value type; const members are safe from any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace pindor {

inline constexpr size_t kShortestRedactedSecret = 8;

class SecretRedactor {
 public:
  // A key or token sent with the request.
  void add(std::string_view secret);
  // The credentials of a base address "scheme://user:password@host/...": the password as
  // written and percent-decoded, and "user:password" (what a Basic header encodes). For a
  // user name alone ("scheme://token@host/"), the user name as written and percent-decoded,
  // and "user:".
  void add_url_credentials(std::string_view url);

  // `message` with every form of every secret, and of every run of 8 or more of its
  // characters, replaced by "[redacted]".
  std::string redact(std::string message) const;

 private:
  // Where a run of the shortest hidden length begins in a pattern, and its length in bytes.
  struct Run {
    size_t start = 0;
    size_t least = 0;
  };
  struct Pattern {
    std::string text;                                // the secret, folded as it is compared
    bool runs = true;                                // its runs are hidden too, not only the whole
    std::array<std::vector<Run>, 256> runs_by_byte;  // by the byte the run begins with
  };
  void keep(std::string text, bool runs);
  // The secret (its runs too when `runs`) and its base64 forms (always with their runs).
  void add_forms(std::string_view secret, bool runs);

  std::vector<Pattern> patterns_;
};

}  // namespace pindor
