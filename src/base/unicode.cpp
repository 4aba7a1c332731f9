#include "base/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <memory>

#include "base/text_match.h"
#include "base/utf8.h"

namespace pindor {
namespace {

bool is_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

struct CaseMapDeleter {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

UCaseMap* root_case_map() {
  // The root locale gives the language-independent mapping; one map per thread because a
  // UCaseMap is not safe to share.
  thread_local std::unique_ptr<UCaseMap, CaseMapDeleter> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapDeleter>(ucasemap_open("", 0, &status));
  }();
  return map.get();
}

// ICU's mapping for the root locale, of the text made valid UTF-8 first.
std::string icu_lower(std::string_view utf8) {
  std::string valid = is_valid_utf8(utf8) ? std::string(utf8) : lossy_utf8(utf8);
  std::string out(valid.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n =
        ucasemap_utf8ToLower(root_case_map(), out.data(), static_cast<int32_t>(out.size()),
                             valid.data(), static_cast<int32_t>(valid.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) return valid;
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return valid;
}

// The NFKC_Casefold form of the text made valid UTF-8 first; the valid text itself should ICU
// fail.
std::string casefold_key(std::string_view utf8) {
  std::string valid = is_valid_utf8(utf8) ? std::string(utf8) : lossy_utf8(utf8);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
  if (U_FAILURE(status)) return valid;
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  fold->normalizeUTF8(0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink,
                      nullptr, status);
  if (U_FAILURE(status)) return valid;
  return out;
}

}  // namespace

bool same_text_ignoring_case_and_form(std::string_view a, std::string_view b) {
  return a == b || casefold_key(a) == casefold_key(b);
}

std::string unicode_lower(std::string_view utf8) {
  std::string out;
  unicode_lower_into(utf8, out);
  return out;
}

void unicode_lower_into(std::string_view utf8, std::string& out) {
  if (is_ascii(utf8)) {
    // The hot path of indexing and search: most names are ASCII, and ICU's mapping agrees
    // with this.
    out.assign(utf8);
    for (char& c : out) c = ascii_lower(c);
    return;
  }
  out = icu_lower(utf8);
}

bool is_invisible_char(char32_t code_point) {
  const auto c = static_cast<UChar32>(code_point);
  return u_charType(c) == U_FORMAT_CHAR ||
         u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool is_unicode_space(char32_t code_point) {
  return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_WHITE_SPACE);
}

std::string casefold_compat_char(char32_t code_point) {
  if (code_point < 0x80) return std::string(1, ascii_lower(static_cast<char>(code_point)));
  const auto c = static_cast<UChar32>(code_point);
  std::string out;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
  if (U_FAILURE(status) || fold->isInert(c)) {
    // Most characters (every CJK ideograph) map to themselves.
    icu::UnicodeString(c).toUTF8String(out);
    return out;
  }
  const icu::UnicodeString folded = fold->normalize(icu::UnicodeString(c), status);
  if (U_FAILURE(status)) {
    icu::UnicodeString(c).toUTF8String(out);
    return out;
  }
  folded.toUTF8String(out);
  return out;
}

}  // namespace pindor
