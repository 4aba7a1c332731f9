// `cmake --install` of this build tree into scratch folders: the application folder's layout,
// its marker, the desktop entry (checked by desktop-file-validate) and the icons.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/app_context.h"
#include "testing/temp_dir.h"
#include "update/app_folder.h"

namespace {

namespace fs = std::filesystem;
using pindor::testing::read_file;

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int install_into(const fs::path& prefix) {
  return run("'" PINDOR_CMAKE_COMMAND "' --install '" PINDOR_BINARY_DIR "' --prefix '" +
             prefix.string() + "' >/dev/null");
}

// Width and height from a PNG's IHDR chunk.
std::pair<int, int> png_size(const fs::path& file) {
  const std::string bytes = read_file(file);
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  const auto be32 = [&](size_t at) {
    int v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

TEST(Install, LaysOutTheApplicationFolderWithDesktopEntryAndIcons) {
  pindor::testing::TempDir dir;
  // A space and a dollar sign in the path: Exec must quote and escape them.
  const fs::path app = dir / "Pindor $apps" / "pindor";
  ASSERT_EQ(install_into(app), 0);

  struct stat st;
  ASSERT_EQ(::stat((app / "bin/pindor").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR));
  const auto context = pindor::shell::build_app_context(pindor::shell::AssetTable());
  EXPECT_EQ(read_file(app / ".pindor-app"), context.package.version + "\n");
  // Every file an application folder holds; the helper only in builds with an update channel.
  for (const auto& file : pindor::update::app_folder_files()) {
    const bool expected =
        file != pindor::update::kHelperPath || pindor::shell::updates_enabled(context);
    EXPECT_EQ(fs::is_regular_file(app / file), expected) << file;
  }

  const fs::path entry = app / "share/applications/com.moravent.pindor.desktop";
  const std::string text = read_file(entry);
  EXPECT_NE(text.find("\nName=Pindor\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExec=\"" + (dir.path() / "Pindor \\\\$apps/pindor/bin/pindor").string() +
                      "\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nIcon=com.moravent.pindor\n"), std::string::npos) << text;
  if (run("command -v desktop-file-validate >/dev/null") != 0) {
    ADD_FAILURE() << "desktop-file-validate is missing (Debian: desktop-file-utils)";
  } else {
    EXPECT_EQ(run("desktop-file-validate '" + entry.string() + "'"), 0);
  }

  const fs::path icons = app / "share/icons/hicolor";
  EXPECT_EQ(png_size(icons / "32x32/apps/com.moravent.pindor.png"), std::make_pair(32, 32));
  EXPECT_EQ(png_size(icons / "128x128/apps/com.moravent.pindor.png"), std::make_pair(128, 128));
  EXPECT_TRUE(read_file(icons / "scalable/apps/com.moravent.pindor.svg").starts_with("<svg"));

  // Installing again over an application folder keeps it one.
  ASSERT_EQ(install_into(app), 0);
  EXPECT_EQ(read_file(app / ".pindor-app"), context.package.version + "\n");
}

TEST(Install, AFolderSharedWithOtherFilesGetsNoMarker) {
  // An update replaces the application folder whole; ~/.local must never become one.
  pindor::testing::TempDir dir;
  const fs::path shared = dir / "local";
  pindor::testing::write_file(shared / "bin/other-tool", "keep me");
  ASSERT_EQ(install_into(shared), 0);
  EXPECT_TRUE(fs::is_regular_file(shared / "bin/pindor"));
  EXPECT_FALSE(fs::exists(shared / ".pindor-app"));
  EXPECT_FALSE(pindor::update::app_folder_of(shared / "bin/pindor").ok());
}

}  // namespace
