#include "platform/app_paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace pindor::platform {
namespace {

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AppPathsTest, DataFolderFollowsHomeAndXdgRules) {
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
  for (const auto& c : cases) {
    ScopedEnv home("HOME", c.home);
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    auto folder = app_data_folder();
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->string(), c.expected)
        << "HOME=" << c.home.value_or("<unset>") << " XDG_DATA_HOME=" << c.xdg.value_or("<unset>");
  }
}

}  // namespace
}  // namespace pindor::platform
