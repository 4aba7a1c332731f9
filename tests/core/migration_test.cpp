/*
 * Tests the one-time copy of files from a former application folder into the current data folder.
 * Only top-level regular files, or links to them, are copied. Names starting with "lumicor."
 * become "pindor.", and other names are kept. The copy runs only while the current database file
 * is missing. A name already present in the data folder is not overwritten. A copy function can be
 * passed in, which lets a test make the copy fail partway and then check that a later run starts
 * clean.
 */
#include "core/migration.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/file_copy.h"
#include "testing/temp_dir.h"

namespace pindor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Lists the entry names one level deep only, so a copied subfolder would show up as its own name.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class MigrationTest : public ::testing::Test {
 protected:
  fs::path former() const { return dir_ / "com.moravent.lumicor"; }
  fs::path data() const { return dir_ / "com.moravent.pindor"; }
  TempDir dir_;
};

TEST_F(MigrationTest, CopiesRegularFilesUnderTheirNewNames) {
  write_file(former() / "lumicor.sqlite", "db");
  write_file(former() / "lumicor.sqlite-wal", "wal");
  write_file(former() / "settings.json", "{}");
  write_file(former() / "sub" / "inner.txt", "no");
  // The subfolder and its file are not copied, only the regular files beside it.
  migrate_from_lumicor(data());
  EXPECT_EQ(names_in(data()),
            (std::set<std::string>{"pindor.sqlite", "pindor.sqlite-wal", "settings.json"}));
  EXPECT_EQ(read_file(data() / "pindor.sqlite"), "db");
  EXPECT_EQ(read_file(data() / "pindor.sqlite-wal"), "wal");
  // The former folder is only read.
  EXPECT_EQ(names_in(former()), (std::set<std::string>{"lumicor.sqlite", "lumicor.sqlite-wal",
                                                       "settings.json", "sub"}));
}

TEST_F(MigrationTest, RunsOnlyWhileTheDatabaseIsMissing) {
  write_file(former() / "lumicor.sqlite", "old");
  write_file(data() / "pindor.sqlite", "current");
  migrate_from_lumicor(data());
  EXPECT_EQ(read_file(data() / "pindor.sqlite"), "current");
  // With the database already present, not even the other former files are copied.
  EXPECT_EQ(names_in(data()), std::set<std::string>{"pindor.sqlite"});
}

TEST_F(MigrationTest, NoFormerFolderCreatesNothing) {
  migrate_from_lumicor(data());
  // The data folder is not even created when there is nothing to copy.
  EXPECT_FALSE(fs::exists(data()));
}

TEST_F(MigrationTest, KeepsNamesAlreadyPresent) {
  write_file(former() / "lumicor.sqlite", "db");
  write_file(former() / "notes.txt", "former");
  write_file(data() / "notes.txt", "mine");
  migrate_from_lumicor(data());
  EXPECT_EQ(read_file(data() / "notes.txt"), "mine");
  EXPECT_EQ(read_file(data() / "pindor.sqlite"), "db");
}

TEST_F(MigrationTest, FailedCopyLeavesNoHalfFileUnderAFinalName) {
  write_file(former() / "lumicor.sqlite", std::string(100000, 'd'));
  write_file(former() / "lumicor.sqlite-wal", "wal");
  write_file(former() / "lumicor.sqlite-shm", "shm");
  // The database copy writes half of the file, then fails, as a full disk would.
  auto failing = [](const fs::path& from, const fs::path& to) -> Status {
    if (from.filename() == "lumicor.sqlite") {
      write_file(to, read_file(from).substr(0, 50000));
      return fail("No space left on device (os error 28)");
    }
    return platform::copy_file_exclusive(from, to);
  };
  migrate_from_lumicor(data(), failing);
  // Neither the database nor a write-ahead log that belongs to it is in place, and no
  // temporary file is left behind; the next start tries again.
  EXPECT_TRUE(names_in(data()).empty()) << *names_in(data()).begin();

  // A plain second run, with the normal copy, completes the whole set.
  migrate_from_lumicor(data());
  EXPECT_EQ(names_in(data()),
            (std::set<std::string>{"pindor.sqlite", "pindor.sqlite-shm", "pindor.sqlite-wal"}));
  EXPECT_EQ(read_file(data() / "pindor.sqlite").size(), 100000u);
}

TEST_F(MigrationTest, LinkToRegularFileCountsAsFile) {
  write_file(dir_ / "elsewhere.sqlite", "linked");
  fs::create_directories(former());
  fs::create_symlink(dir_ / "elsewhere.sqlite", former() / "lumicor.sqlite");
  migrate_from_lumicor(data());
  EXPECT_EQ(read_file(data() / "pindor.sqlite"), "linked");
  // The copy holds the linked file's content as a regular file, not as another link.
  EXPECT_FALSE(fs::is_symlink(data() / "pindor.sqlite"));
}

}  // namespace
}  // namespace pindor
