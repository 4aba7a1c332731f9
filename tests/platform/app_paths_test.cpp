/*
 * Checks how the app's data folder is chosen. An absolute XDG_DATA_HOME wins. A relative or empty
 * one falls back to HOME/.local/share. An empty or unset HOME falls back to the account's home
 * directory.
 */
#include "platform/app_paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "testing/scoped_env.h"

namespace pindor::platform {
namespace {

TEST(AppPathsTest, DataFolderFollowsHomeAndXdgRules) {
  // Taken from the password database rather than the environment, so the empty-HOME and unset-HOME
  // cases have a known expected value.
  const std::string account_home = getpwuid(getuid())->pw_dir;
  struct Case {
    std::optional<std::string> home;
    std::optional<std::string> xdg;
    std::string expected;
  };
  const Case cases[] = {
      {"/home/ann", std::nullopt, "/home/ann/.local/share/com.moravent.pindor"},
      {"/home/ann", "/data/xdg", "/data/xdg/com.moravent.pindor"},
      {"/home/ann", "relative/xdg", "/home/ann/.local/share/com.moravent.pindor"},
      {"/home/ann", "", "/home/ann/.local/share/com.moravent.pindor"},
      {"", std::nullopt, account_home + "/.local/share/com.moravent.pindor"},
      {std::nullopt, std::nullopt, account_home + "/.local/share/com.moravent.pindor"},
      {std::nullopt, "/x", "/x/com.moravent.pindor"},
  };
  // In each case, nullopt means the variable is unset, which is how the failure message prints it.
  for (const auto& c : cases) {
    testing::ScopedEnv env;
    env.set("HOME", c.home);
    env.set("XDG_DATA_HOME", c.xdg);
    auto folder = app_data_folder();
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->string(), c.expected)
        << "HOME=" << c.home.value_or("<unset>") << " XDG_DATA_HOME=" << c.xdg.value_or("<unset>");
  }
}

}  // namespace
}  // namespace pindor::platform
