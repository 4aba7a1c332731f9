/*
 * Checks opens_in_browser against a table of requests: only a user's click on a link in one of our
 * pages, for an https address with a host and no white space, goes to the browser, and every other
 * request stays.
 */
#include "shell/new_window_policy.h"

#include <gtest/gtest.h>

#include <vector>

namespace pindor::shell {
namespace {

TEST(NewWindowPolicy, OnlyAUsersClickOnAnHttpsLinkOfOurPagesLeavesForTheBrowser) {
  struct Case {
    const char* name;
    NewWindowRequest request;
    bool opens;
  };
  const char* support = "https://moravent.example/support";
  // Going by the case names, the three flags of each request say that the page is ours, that a
  // link was clicked rather than window.open called, and that the user made the click.
  const std::vector<Case> cases = {
      {"clicked https link", {true, true, true, support}, true},
      {"upper-case scheme", {true, true, true, "HTTPS://moravent.example/"}, true},
      {"script's window.open", {true, false, true, support}, false},
      {"click made by a script", {true, true, false, support}, false},
      {"foreign page", {false, true, true, support}, false},
      {"plain http", {true, true, true, "http://moravent.example/"}, false},
      {"file address", {true, true, true, "file:///etc/passwd"}, false},
      {"our own scheme", {true, true, true, "pindor://localhost/about.html"}, false},
      {"scheme only", {true, true, true, "https://"}, false},
      {"white space inside", {true, true, true, "https://a.example/ --flag"}, false},
      {"empty", {true, true, true, ""}, false},
  };
  // Streaming the case name makes a failure say which row broke.
  for (const Case& c : cases) EXPECT_EQ(opens_in_browser(c.request), c.opens) << c.name;
}

}  // namespace
}  // namespace pindor::shell
