#include "platform/private_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/app_paths.h"
#include "testing/temp_dir.h"

namespace pindor::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Runs `body` with the umask `mask`, the one most desktops start programs with by default.
template <typename Body>
void with_umask(mode_t mask, Body body) {
  const mode_t old = ::umask(mask);
  body();
  ::umask(old);
}

TEST(PrivateFilesTest, MissingParentsAndNewFilesArePrivateWhateverTheUmask) {
  for (const mode_t mask : {022, 002, 0}) {
    SCOPED_TRACE(mask);
    TempDir dir;
    fs::create_directory(dir / "home");
    fs::permissions(dir / "home", fs::perms(0755));
    const fs::path data = dir / "home/.local/share" / kBundleIdentifier;
    with_umask(mask, [&] {
      ASSERT_TRUE(create_private_folders(data).ok());
      ASSERT_TRUE(make_file_private(data / "pindor.sqlite", true).ok());
    });
    EXPECT_EQ(mode_of(dir / "home"), 0755u);  // an existing parent is left as it is
    EXPECT_EQ(mode_of(dir / "home/.local"), 0700u);
    EXPECT_EQ(mode_of(dir / "home/.local/share"), 0700u);
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(data / "pindor.sqlite"), 0600u);
  }
}

TEST(PrivateFilesTest, ADataFolderOthersCanReadIsMadePrivateOnceWithOneLine) {
  TempDir dir;
  const fs::path data = dir / kBundleIdentifier;
  const fs::path stashed = data / kStashFolderName / "1700000000-Old" / "plan.txt";
  // What an earlier version left with the umask 022, and a folder of its web data.
  const std::map<std::string, mode_t> written = {
      {"pindor.sqlite", 0644},
      {"pindor.sqlite-wal", 0644},
      {"pindor.sqlite-shm", 0664},
      {std::string(kWebDataFolderName) + "/localstorage/file__0.localstorage", 0644},
      {std::string(kWebCacheFolderName) + "/WebKitCache/Version 16/salt", 0644},
  };
  for (const auto& [name, mode] : written) {
    write_file(data / name, "x");
    fs::permissions(data / name, fs::perms(mode));
  }
  write_file(stashed, "plan");
  fs::permissions(stashed, fs::perms(0644));
  for (const fs::path folder :
       {data, data / kWebDataFolderName, data / kWebDataFolderName / "localstorage",
        data / kStashFolderName, stashed.parent_path()}) {
    fs::permissions(folder, fs::perms(0755));
  }
  fs::create_symlink("/etc/passwd", data / "planted-link");

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(make_data_folder_private(data));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "Pindor: other users could read the data folder " + data.string() +
                      "; it is private now\n");

  EXPECT_EQ(mode_of(data), 0700u);
  for (const auto& [name, mode] : written) EXPECT_EQ(mode_of(data / name), 0600u) << name;
  EXPECT_EQ(mode_of(data / kWebDataFolderName), 0700u);
  EXPECT_EQ(mode_of(data / kWebDataFolderName / "localstorage"), 0700u);
  EXPECT_EQ(mode_of(data / kStashFolderName), 0700u);
  EXPECT_EQ(mode_of(stashed.parent_path()), 0700u);
  // A stashed file keeps its own mode, which its undo gives back.
  EXPECT_EQ(mode_of(stashed), 0644u);
  EXPECT_EQ(fs::status(fs::path("/etc/passwd")).permissions(), fs::perms(0644));

  // Private already: nothing to say at the next start.
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(make_data_folder_private(data));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(PrivateFilesTest, AFileIsNarrowedNeverWidenedAndALinkIsLeftAlone) {
  TempDir dir;
  write_file(dir / "open.txt", "x");
  fs::permissions(dir / "open.txt", fs::perms(0664));
  write_file(dir / "owner-only.txt", "x");
  fs::permissions(dir / "owner-only.txt", fs::perms(0400));
  write_file(dir / "target.txt", "x");
  fs::permissions(dir / "target.txt", fs::perms(0644));
  fs::create_symlink("target.txt", dir / "link");
  EXPECT_TRUE(make_file_private(dir / "open.txt", false).ok());
  EXPECT_TRUE(make_file_private(dir / "owner-only.txt", false).ok());
  EXPECT_TRUE(make_file_private(dir / "link", true).ok());
  EXPECT_TRUE(make_file_private(dir / "missing", false).ok());
  EXPECT_EQ(mode_of(dir / "open.txt"), 0600u);
  EXPECT_EQ(mode_of(dir / "owner-only.txt"), 0400u);
  EXPECT_EQ(mode_of(dir / "target.txt"), 0644u);
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace pindor::platform
