#include "shell/new_window_policy.h"

#include "base/text_match.h"

namespace pindor::shell {
namespace {

bool has_https_scheme(std::string_view uri) {
  constexpr std::string_view kScheme = "https://";
  if (uri.size() <= kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    if (ascii_lower(uri[i]) != kScheme[i]) return false;
  }
  // No white space or control characters: the address goes to another program whole.
  for (const char c : uri) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

bool opens_in_browser(const NewWindowRequest& request) {
  return request.from_our_page && request.link_clicked && request.user_gesture &&
         has_https_scheme(request.uri);
}

}  // namespace pindor::shell
