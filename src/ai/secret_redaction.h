// Keeping credentials out of error texts. A service may echo what it was sent in an error body
// (its own way: JSON-escaped, percent-encoded, base64-encoded inside a Basic header), and that
// body reaches the user's screen, or a screenshot of it.
//
// Each secret is found however it is spelled: byte by byte, every character may stand as
// itself, as %XX (either case) or as a JSON escape (\/, \", \\, or \uXXXX, a surrogate pair
// included, for the UTF-8 bytes of its code point), and every reading is tried at each
// position, so a "%" or "\" of the secret is found written as itself or escaped; its base64 forms
// (standard and URL-safe, at each of the three alignments it can take inside a longer text, so
// "user:password" in a Basic header is found too) are found the same way.
//
// Secrets shorter than 8 characters are not searched for: they would strike ordinary words
// ("AI request failed" holds every one-letter token many times). They are still sent.
//
// Thread safety: a value type; const members are safe from any thread.
#pragma once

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

  // `message` with every form of every secret replaced by "[redacted]".
  std::string redact(std::string message) const;

 private:
  std::vector<std::string> patterns_;
};

}  // namespace pindor
