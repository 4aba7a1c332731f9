/*
 * Tests suggested_folders_for, which returns standard folders under a home, each as a path paired
 * with its kind. It uses either the plain folder names or the entries of a user-dirs.dirs file,
 * and keeps only folders that exist. Each test builds its home inside a TempDir. The last test
 * drives suggested_folders, which finds the home and the config file through HOME and
 * XDG_CONFIG_HOME, and also checks the JSON form.
 */
#include "search/suggested_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "testing/temp_dir.h"

namespace pindor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;
using Folders = std::vector<SuggestedFolder>;

// Every path lies below dir_, so each test has its own home; at() builds the entry expected for a
// folder under that home.
class SuggestedFoldersTest : public ::testing::Test {
 protected:
  fs::path home() const { return dir_ / "home"; }
  fs::path user_dirs() const { return home() / ".config" / "user-dirs.dirs"; }
  void make(const std::string& name) { fs::create_directories(home() / name); }
  SuggestedFolder at(const std::string& name, const std::string& kind) const {
    return {(home() / name).string(), kind};
  }
  TempDir dir_;
};

// With no file, each standard name that is a directory is listed in a fixed kind order, whatever
// order the folders were created in. A regular file named Downloads is skipped.
TEST_F(SuggestedFoldersTest, PlainFoldersWhenThereIsNoUserDirsFile) {
  make("Pictures");
  make("Desktop");
  make("Documents");
  write_file(home() / "Downloads", "a file, not a folder");
  EXPECT_EQ(suggested_folders_for(home(), user_dirs()),
            (Folders{at("Documents", "Documents"), at("Desktop", "Desktop"),
                     at("Pictures", "Pictures")}));
}

// Once the file exists, only its entries count, and an entry whose folder does not exist (Musik
// here) names nothing. A key may be indented and have spaces around "=", and both "$HOME/..." and
// absolute values are read.
TEST_F(SuggestedFoldersTest, UserDirsEntriesNameTheFolders) {
  make("Dokumente");
  make("Bilder");
  make("Downloads");  // present on disk, but the file has no entry for it
  make("Desktop");
  fs::create_directories(dir_ / "elsewhere" / "Schreibtisch");
  // The desktop entry points at a symlink to a folder outside the home, and the expected path
  // stays the link under the home rather than its target.
  fs::create_directory_symlink(dir_ / "elsewhere" / "Schreibtisch", home() / "Link");
  write_file(user_dirs(),
             "# written by xdg-user-dirs-update\n"
             "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
             "  XDG_DESKTOP_DIR = \"$HOME/Link\"\n"
             "XDG_PICTURES_DIR=\"" +
                 (home() / "Bilder").string() +
                 "\"\n"
                 "XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
  EXPECT_EQ(
      suggested_folders_for(home(), user_dirs()),
      (Folders{at("Dokumente", "Documents"), at("Link", "Desktop"), at("Bilder", "Pictures")}));
}

// A value that comes to the home itself names no folder, and the plain Downloads folder on disk is
// not used in its place. This holds for "$HOME", "$HOME/", "$HOME/." and the absolute path with a
// slash, as the Desktop line shows too.
TEST_F(SuggestedFoldersTest, UserDirsEntryEqualToHomeCountsAsMissing) {
  make("Documents");
  make("Downloads");
  const std::pair<const char*, const char*> home_forms[] = {
      {"XDG_DOWNLOAD_DIR", "\"$HOME/\""},
      {"XDG_DOWNLOAD_DIR", "\"$HOME\""},
      {"XDG_DOWNLOAD_DIR", "\"$HOME/.\""},
      {"XDG_DOWNLOAD_DIR", nullptr},  // the absolute form, filled in below
  };
  for (const auto& [key, value] : home_forms) {
    const std::string v = value ? value : "\"" + home().string() + "/\"";
    write_file(user_dirs(), std::string("XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n") + key + "=" + v +
                                "\nXDG_DESKTOP_DIR=\"$HOME/\"\n");
    EXPECT_EQ(suggested_folders_for(home(), user_dirs()), (Folders{at("Documents", "Documents")}))
        << key << "=" << v;
  }
}

// No malformed line falls back to the plain folder either: Documents and Desktop exist on disk,
// yet the result is empty.
TEST_F(SuggestedFoldersTest, MalformedEntriesNameNoFolder) {
  make("Documents");
  make("Desktop");
  write_file(user_dirs(),
             "XDG_DOCUMENTS_DIR=$HOME/Documents\n"     // not quoted
             "XDG_DESKTOP_DIR=\"Desktop\"\n"           // relative
             "XDG_PICTURES_DIR=\"$HOMEPictures\"\n"    // not below home
             "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\n");  // unclosed
  EXPECT_EQ(suggested_folders_for(home(), user_dirs()), Folders{});
}

// HOME and XDG_CONFIG_HOME are saved, set and put back by hand. With XDG_CONFIG_HOME unset, the
// file is looked for under the home's .config, where none was written, so the plain Documents
// folder comes back.
TEST_F(SuggestedFoldersTest, ReadsTheConfigFolderOfTheEnvironment) {
  make("Documents");
  make("Papers");
  const fs::path config = dir_ / "config";
  write_file(config / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  const char* old_home = std::getenv("HOME");
  const char* old_config = std::getenv("XDG_CONFIG_HOME");
  const std::string saved_home = old_home ? old_home : "";
  const std::optional<std::string> saved_config =
      old_config ? std::optional<std::string>(old_config) : std::nullopt;
  setenv("HOME", home().c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const Folders with_config = suggested_folders();
  unsetenv("XDG_CONFIG_HOME");
  const Folders without_config = suggested_folders();
  // The environment is restored before any check runs, so later tests see the earlier values.
  setenv("HOME", saved_home.c_str(), 1);
  if (saved_config) setenv("XDG_CONFIG_HOME", saved_config->c_str(), 1);
  EXPECT_EQ(with_config, (Folders{at("Papers", "Documents")}));
  EXPECT_EQ(without_config, (Folders{at("Documents", "Documents")}));
  // to_json writes each folder as an object with "path" first and then "name", the name holding
  // the kind.
  EXPECT_EQ(to_json(with_config).dump(),
            R"([{"path":")" + (home() / "Papers").string() + R"(","name":"Documents"}])");
}

}  // namespace
}  // namespace pindor
