/*
 * Tests the directory walker. Folders are visited depth first, and links below the start are
 * reported but not entered. The visitor's WalkAction can skip a subtree or stop the walk. The
 * walk's end tells an unreadable start, a stopped walk and a complete one apart. Kernel file
 * systems such as /proc are not entered. walk_all records every entry the visitor sees and can
 * pass each one to a decide callback that steers the walk.
 */
#include "platform/directory_walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/virtual_file_system.h"
#include "testing/temp_dir.h"

namespace pindor::platform {
namespace {

using pindor::testing::TempDir;
using pindor::testing::write_file;
namespace fs = std::filesystem;

// The fields of one visited entry that the tests check.
struct Seen {
  std::string path;
  FileKind kind;
  size_t depth;
};

// With no decide callback, every entry gets kContinue. No on_error is set here.
std::vector<Seen> walk_all(const fs::path& start,
                           std::function<WalkAction(const WalkEntry&)> decide = nullptr) {
  std::vector<Seen> seen;
  WalkVisitor visitor;
  visitor.on_entry = [&](const WalkEntry& e) {
    seen.push_back({e.path, e.kind, e.depth});
    return decide ? decide(e) : WalkAction::kContinue;
  };
  walk_directory(start, visitor);
  return seen;
}

TEST(DirectoryWalkerTest, FoldersComeBeforeTheirContentsAndLinksAreNotFollowed) {
  TempDir dir;
  write_file(dir / "root" / "a" / "b" / "deep.txt");
  write_file(dir / "root" / "top.txt");
  write_file(dir / "outside" / "secret.txt");
  fs::create_directory_symlink(dir / "outside", dir / "root" / "link");
  const auto seen = walk_all(dir / "root");
  // The five entries are a, a/b, a/b/deep.txt, top.txt and link. The start itself is not reported,
  // and nothing inside the link's target is.
  ASSERT_EQ(seen.size(), 5u);
  auto index_of = [&](const fs::path& p) {
    return std::find_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.path == p; }) -
           seen.begin();
  };
  const auto root = dir / "root";
  // Depth first: a folder's contents follow it directly.
  EXPECT_EQ(index_of(root / "a" / "b"), index_of(root / "a") + 1);
  EXPECT_EQ(index_of(root / "a" / "b" / "deep.txt"), index_of(root / "a") + 2);
  const auto& link = seen[index_of(root / "link")];
  EXPECT_EQ(link.kind, FileKind::kSymlink);
  // Depth counts from the start, whose children are at depth 1: a is 1, b is 2, deep.txt is 3.
  EXPECT_EQ(seen[index_of(root / "a" / "b" / "deep.txt")].depth, 3u);
  // find_if returns end() for a path never seen, so an index equal to size() shows that the link's
  // target was not entered.
  EXPECT_EQ(index_of(root / "link" / "secret.txt"), static_cast<long>(seen.size()));
}

TEST(DirectoryWalkerTest, SkipAndStop) {
  TempDir dir;
  write_file(dir / "skip" / "inside.txt");
  write_file(dir / "keep" / "inside.txt");
  auto seen = walk_all(dir.path(), [](const WalkEntry& e) {
    return e.name == "skip" ? WalkAction::kSkipSubtree : WalkAction::kContinue;
  });
  // The three entries are skip, keep and keep/inside.txt. The skipped folder itself is reported,
  // but its contents are not.
  EXPECT_EQ(seen.size(), 3u);
  for (const auto& s : seen) EXPECT_EQ(s.path.find("skip/"), std::string::npos) << s.path;
  seen = walk_all(dir.path(), [](const WalkEntry&) { return WalkAction::kStop; });
  // kStop on the first entry ends the walk after that one entry.
  EXPECT_EQ(seen.size(), 1u);
}

TEST(DirectoryWalkerTest, UnreadableStartIsReported) {
  TempDir dir;
  std::vector<std::string> errors;
  WalkVisitor visitor;
  visitor.on_entry = [](const WalkEntry&) { return WalkAction::kContinue; };
  visitor.on_error = [&](const std::string& m) { errors.push_back(m); };
  // A missing start ends as kStartUnread and reports one error through on_error, in the OS error
  // text format shown.
  EXPECT_EQ(walk_directory(dir / "missing", visitor), WalkEnd::kStartUnread);
  EXPECT_EQ(errors,
            std::vector<std::string>{"IO error for operation on " + (dir / "missing").native() +
                                     ": No such file or directory (os error 2)"});
}

// A scan root may be a link to a folder: the walk enters such a start when asked to, under the
// start's own path, and still follows no link below it.
TEST(DirectoryWalkerTest, StartThatIsALinkIsEnteredOnlyWhenAsked) {
  TempDir dir;
  write_file(dir / "real" / "sub" / "f.txt");
  write_file(dir / "elsewhere" / "secret.txt");
  fs::create_directory_symlink(dir / "elsewhere", dir / "real" / "inner-link");
  fs::create_directory_symlink(dir / "real", dir / "root");
  std::vector<std::string> seen;
  std::vector<std::string> errors;
  WalkVisitor visitor;
  visitor.on_entry = [&](const WalkEntry& e) {
    seen.push_back(e.path);
    return WalkAction::kContinue;
  };
  visitor.on_error = [&](const std::string& m) { errors.push_back(m); };
  // With FollowLinks::kYes, a start that is a link is entered. Entries are reported under the
  // link's path, not the real one, and inner-link is listed but not entered.
  EXPECT_EQ(walk_directory(dir / "root", visitor, FollowLinks::kYes), WalkEnd::kComplete);
  std::sort(seen.begin(), seen.end());
  const auto root = dir / "root";
  EXPECT_EQ(seen, (std::vector<std::string>{(root / "inner-link").native(), (root / "sub").native(),
                                            (root / "sub" / "f.txt").native()}));
  EXPECT_TRUE(errors.empty());

  seen.clear();
  // By default the start link is not followed: it reads as not a directory, nothing is seen, and
  // this one error is added.
  EXPECT_EQ(walk_directory(dir / "root", visitor), WalkEnd::kStartUnread);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(errors, std::vector<std::string>{"IO error for operation on " + root.native() +
                                             ": Not a directory (os error 20)"});
}

TEST(DirectoryWalkerTest, WalkTellsAStoppedWalkFromACompleteOne) {
  TempDir dir;
  write_file(dir / "a" / "b.txt");
  WalkVisitor visitor;
  visitor.on_entry = [](const WalkEntry&) { return WalkAction::kStop; };
  // Stopping on the very first entry still ends as kStopped rather than kComplete.
  EXPECT_EQ(walk_directory(dir.path(), visitor), WalkEnd::kStopped);
  visitor.on_entry = [](const WalkEntry&) { return WalkAction::kContinue; };
  EXPECT_EQ(walk_directory(dir.path(), visitor), WalkEnd::kComplete);
}

// The temp folder must not count as virtual. The /proc and /sys walks must yield no entries, and
// /sys is only tried where /sys/kernel exists.
TEST(DirectoryWalkerTest, KernelFileSystemsAreNotEntered) {
  TempDir dir;
  EXPECT_FALSE(is_virtual_file_system(dir.path()));
  if (!fs::exists("/proc/self")) GTEST_SKIP() << "no /proc";
  EXPECT_TRUE(is_virtual_file_system("/proc"));
  EXPECT_TRUE(walk_all("/proc").empty());
  if (fs::exists("/sys/kernel")) {
    EXPECT_TRUE(walk_all("/sys").empty());
  }
}

}  // namespace
}  // namespace pindor::platform
