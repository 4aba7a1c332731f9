// Which requests for a new window leave the application: a page never gets a second window of
// its own, but a link of ours that the user clicked, to an https address, opens in the user's
// default browser (the support page, for one). A script's window.open, a click a script made,
// a link in a page that is not ours and every other kind of address open nothing.
//
// Pure decision, no GTK: safe to call from any thread.
#pragma once

#include <string_view>

namespace pindor::shell {

struct NewWindowRequest {
  bool from_our_page = false;  // the requesting web view shows a page of our own scheme
  bool link_clicked = false;   // the navigation is a link activation, not a script's window.open
  bool user_gesture = false;   // it comes from the user's own input
  std::string_view uri;
};

bool opens_in_browser(const NewWindowRequest& request);

}  // namespace pindor::shell
