// What the window writes for the user, as the interface's recent searches in the web view's
// local storage, is the user's alone, whatever the umask (run by the shell_window test inside
// Xvfb).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/interface_window.h"
#include "shell/x_keys.h"
#include "testing/other_user.h"
#include "testing/temp_dir.h"

namespace pindor::shell {
namespace {

namespace fs = std::filesystem;
using interface_test::InterfaceWindow;
using interface_test::kPageWait;
using interface_test::run_until;
using pindor::testing::write_file;

// Every entry below `folder` (links not followed), `folder` itself first.
std::vector<fs::path> tree_of(const fs::path& folder) {
  std::vector<fs::path> out = {folder};
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    out.push_back(it->path());
  }
  return out;
}

bool holds_local_storage(const fs::path& folder) {
  for (const fs::path& path : tree_of(folder)) {
    std::string name = path.filename().string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.find("localstorage") != std::string::npos && fs::is_regular_file(path)) return true;
  }
  return false;
}

class ShellWindowPrivateData : public interface_test::WindowTest {};

#if PINDOR_HAVE_XTEST
TEST_F(ShellWindowPrivateData, ASearchTypedInTheWindowIsStoredWhereOnlyTheUserReadsIt) {
  const mode_t old_mask = ::umask(022);
  {
    InterfaceWindow app;
    // The folder holding the data folder is open to others, as a home folder is by default.
    fs::permissions(app.dir().path(), fs::perms(0755));
    write_file(app.root() / "divorce lawyer letter.txt", "x");
    ASSERT_TRUE(app.open());
    const fs::path data = app.dir() / "data";
    ASSERT_TRUE(app.wait_for("main", "!!document.querySelector('.home-hero')", kPageWait));
    ASSERT_EQ(app.eval("main",
                       "(() => { const e = [...document.querySelectorAll('.ws-nav-item')].find("
                       "(n) => n.textContent.trim() === 'Search'); e?.click(); return !!e; })()"),
              "true");
    ASSERT_TRUE(app.wait_for("main", "document.activeElement?.id === 'search-query'"));
    gtk_window_present_with_time(app.shell().window("main"), GDK_CURRENT_TIME);
    ASSERT_TRUE(app.wait_for("main", "document.hasFocus()"));
    type_text("divorce lawyer");
    ASSERT_TRUE(app.wait_for("main",
                             "[...document.querySelectorAll('.results .file-row')].some((n) => "
                             "n.textContent.includes('divorce lawyer letter.txt'))",
                             kPageWait));
    press_key("Tab");  // the page keeps a query once the field is left
    ASSERT_TRUE(app.wait_for("main",
                             "(localStorage.getItem('pindor-prefs-v1') ?? '').includes('divorce "
                             "lawyer')",
                             kPageWait));
    // The web process writes its storage a moment later.
    ASSERT_TRUE(run_until([&] { return holds_local_storage(data); }, kPageWait))
        << "no local storage file under " << data;

    std::vector<fs::path> files;
    for (const fs::path& path : tree_of(data)) {
      struct stat st {};
      ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
      if (S_ISLNK(st.st_mode)) continue;
      EXPECT_EQ(st.st_mode & (S_IRWXG | S_IRWXO), 0u)
          << path << " is " << std::oct << (st.st_mode & 07777);
      if (S_ISREG(st.st_mode)) files.push_back(path);
    }
    EXPECT_FALSE(files.empty());
    if (pindor::testing::can_play_other_user()) {
      // Another user on the machine opens none of them.
      for (const fs::path& file : files) {
        EXPECT_TRUE(pindor::testing::as_other_user([&] {
          return ::open(file.c_str(), O_RDONLY) < 0 && errno == EACCES;
        })) << file;
      }
    }
  }
  ::umask(old_mask);
}
#endif

}  // namespace
}  // namespace pindor::shell
