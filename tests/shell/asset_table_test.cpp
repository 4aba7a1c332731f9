/*
 * Tests AssetTable::lookup, which maps a request path to a stored asset. It tries the path as
 * given, then with ".html", then with "/index.html" below it, and otherwise serves "/index.html"
 * when the table has one. Entries are stored compressed and come back decompressed, together with
 * their content type. percent_decode is also checked on its own.
 */
#include "shell/asset_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pindor::shell {
// Supplies the small page table used by the first test.
AssetTable test_page_assets();

namespace {

TEST(AssetTable, ServesEntriesWithFallbacksToTheMainPage) {
  const AssetTable table = test_page_assets();
  struct Case {
    const char* request;
    const char* served;
    const char* type;
  };
  // An empty path or "/" means the main page, trailing slashes are dropped and escapes are decoded
  // before matching. Any unknown path, even under /assets, falls back to the main page instead of
  // failing.
  const std::vector<Case> cases = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/assets/app.js", "/assets/app.js", "text/javascript"},
      {"/assets/app.js/", "/assets/app.js", "text/javascript"},
      {"/about", "/about.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/two%20words.txt", "/two words.txt", "text/plain"},
      {"/settings/updates", "/index.html", "text/html"},
      {"/assets/missing.js", "/index.html", "text/html"},
  };
  for (const Case& c : cases) {
    auto asset = table.lookup(c.request);
    ASSERT_TRUE(asset.has_value()) << c.request;
    EXPECT_EQ(asset->path, c.served) << c.request;
    EXPECT_EQ(asset->content_type, c.type) << c.request;
  }
  // Decompressed whole: the module's UTF-8 text comes back byte for byte.
  EXPECT_EQ(table.lookup("/assets/app.js")->bytes, "export const greeting = \"h\xc3\xa9llo\";\n");
}

TEST(AssetTable, WithoutAMainPageUnknownPathsAreNotFound) {
  // No entry here is /index.html, so nothing can stand in for an unknown path; the four bytes are
  // not valid compressed data.
  static const unsigned char kBroken[] = {1, 2, 3, 4};
  static const EmbeddedAsset kEntries[] = {{"/page.html", kBroken, sizeof kBroken}};
  const AssetTable table{std::span<const EmbeddedAsset>(kEntries)};
  EXPECT_FALSE(table.lookup("/elsewhere").has_value());
  // A stored entry that does not decompress counts as not found.
  EXPECT_FALSE(table.lookup("/page").has_value());
}

TEST(AssetTable, TheBuiltInInterfaceHasAMainPage) {
  auto page = interface_assets().lookup("/");
  ASSERT_TRUE(page.has_value());
  EXPECT_NE(page->bytes.find("<html"), std::string::npos);
}

// A "%" followed by fewer than two hex digits is kept as written, and the rest of the string is
// still decoded.
TEST(PercentDecode, KeepsInvalidEscapes) {
  EXPECT_EQ(percent_decode("a%2Fb%20c"), "a/b c");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
}

}  // namespace
}  // namespace pindor::shell
