/*
 * Checks the two skip rules against tables of cases: folder names decide whether a walk enters a
 * folder, and file paths decide whether a file is left out as temporary or partial. Each folder
 * case is checked both as a bare name and joined under a parent path, so the two entry points must
 * agree.
 */
#include "index/skip_rules.h"

#include <gtest/gtest.h>

namespace pindor {
namespace {

TEST(SkipRulesTest, FolderNames) {
  struct Case {
    const char* name;
    bool enter;
  };
  // Only ASCII letters are folded when matching: "NODE_MODULES" and "Target" are refused, but
  // non-ASCII capitals do not match.
  const Case cases[] = {
      {"Documents", true},
      {"", true},
      {".git", false},
      {".hidden", false},
      {"Library", false},
      {"NODE_MODULES", false},
      {"__pycache__", false},
      {"Program Files (x86)", false},
      {"$RECYCLE.BIN", false},
      {"venv", false},
      {"Target", false},
      {"targets", true},
      {"Photos.photoslibrary", false},
      {"Xcode.APP", false},
      {"Foo.framework", false},
      {"Plug.bundle", false},
      {"app", true},
      {"LİBRARY", true},  // İ lowers to i + combining dot
      {"ÄPFEL", true},
      {"bad\xff", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(should_enter_name(c.name), c.enter) << c.name;
    EXPECT_EQ(should_enter(std::filesystem::path("/x") / c.name), c.enter) << c.name;
  }
}

TEST(SkipRulesTest, TemporaryAndPartialFiles) {
  struct Case {
    const char* path;
    bool skip;
  };
  // Extensions match in any case, and "temp" as a stem alone skips nothing.
  const Case cases[] = {
      {"/a/~$report.docx", true},
      {"/a/movie.PART", true},
      {"/a/setup.CrDownload", true},
      {"/a/data.TMP", true},
      {"/a/x.temp", true},
      {"/a/y.download", true},
      {"/a/temp.txt", false},
      {"/a/report.docx", false},
      {"/a/~report", false},
      {"/a/bad\xff.tmp", false},
      {"/a/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(should_skip_file_path(c.path), c.skip) << c.path;
}

}  // namespace
}  // namespace pindor
