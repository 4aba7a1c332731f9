#include "shell/app_context.h"

#include <gtest/gtest.h>

#include "shell/window_icon.h"

namespace pindor::shell {
namespace {

// A build given no update host and key has no update section at all; one given both has the
// section with its three keys in order.
TEST(AppContext, UpdateSectionExactlyWhenConfigured) {
  const AppContext c = build_app_context(AssetTable());
  if (!updates_enabled(c)) {
    EXPECT_TRUE(c.config.plugins.empty()) << c.config.plugins;
    return;
  }
  const OrderedJson& updater = c.config.plugins["updater"];
  std::vector<std::string> keys;
  for (const auto& [key, value] : updater.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "requireSignedVersion"}));
  const std::string endpoint = updater["endpoints"][0];
  EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
  EXPECT_TRUE(endpoint.ends_with("/assets/installers/pindor/latest.json")) << endpoint;
  EXPECT_EQ(updater["requireSignedVersion"], true);
}

// Both windows' icon is the interface's logo mark: 32 x 32 RGBA, transparent outside the
// rounded square, the mark's blue inside it.
TEST(AppContext, WindowIconIsTheLogoMark) {
  const AppContext c = build_app_context(interface_assets());
  auto mark = c.assets.lookup("/favicon.svg");
  if (!mark || mark->path != "/favicon.svg") GTEST_SKIP() << "this build's interface has no logo";
  ASSERT_EQ(c.default_window_icon.size(), 4096u);
  auto alpha = [&](int x, int y) { return c.default_window_icon[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0) << "corner";
  EXPECT_EQ(alpha(31, 31), 0) << "corner";
  const uint8_t* middle = &c.default_window_icon[(20 * 32 + 4) * 4];
  EXPECT_EQ(middle[3], 255);
  EXPECT_GT(middle[2], middle[0]) << "blue";
  GdkPixbuf* image = window_icon_pixbuf(c.default_window_icon);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(image), 32);
  g_object_unref(image);
  EXPECT_EQ(window_icon_pixbuf({1, 2, 3}), nullptr);
}

}  // namespace
}  // namespace pindor::shell
