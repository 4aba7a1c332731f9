/*
 * Tests for the mover's helpers: normalizing an action word, cleaning a file name, picking a free
 * numbered destination, moving a file without ever replacing another, and clearing temporary
 * copies that ended runs left behind. Most tests pass a FaultyOperations that swaps out one step:
 * a rename that reports EXDEV to force the copy fallback, a refused removal, a lookup that fails,
 * or a destination written just before the rename. Each test then checks the disk, the error text,
 * the MoveFailure class and the rename or copy counters. CopyFallbackTest refuses its source's
 * rename with EXDEV, so every test built on it takes the copy path.
 */
#include "organize/file_mover.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <set>

#include "faulty_operations.h"
#include "platform/os_error.h"
#include "platform/running_program.h"
#include "running_child.h"
#include "testing/ended_process.h"
#include "testing/scratch_mount.h"
#include "testing/temp_dir.h"

namespace pindor {
namespace {

namespace fs = std::filesystem;
using testing::FaultyOperations;
using testing::names_in;
using testing::read_file;
using testing::refuse;
using testing::TempDir;
using testing::write_file;

// The expected results show that case and surrounding whitespace are ignored, including the
// no-break and ideographic spaces. "archive" and "delete" map to "stash". Anything else, even
// "copy" or an empty word, maps to "move".
TEST(NormalizeAction, Words) {
  const std::pair<const char*, const char*> cases[] = {
      {"stash", "stash"},   {"Archive  ", "stash"},
      {"DELETE", "stash"},  {" Stash", "stash"},
      {"Rename", "rename"}, {"copy", "move"},
      {"organize", "move"}, {"", "move"},
      {"move", "move"},     {"\u00a0rename\u3000", "rename"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_action(in), out) << in;
}

TEST(CleanFileName, ReplacesReservedCharactersAndTrims) {
  const std::pair<const char*, const char*> cases[] = {
      {"Q1/Q2 drafts: old?", "Q1-Q2 drafts- old-"},
      {"  a\"*<>|\\b  ", "a------b"},
      {"\u2003 spaced \u2003", "spaced"},
      {"..", ".."},
      {"   ", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_file_name(in), out) << in;
}

TEST(UniqueDestination, NumbersTakenNames) {
  TempDir dir;
  const struct {
    std::vector<std::string> taken;
    const char* wanted;
    const char* result;
  } cases[] = {
      {{}, "a.pdf", "a.pdf"},
      {{"a.pdf"}, "a.pdf", "a (1).pdf"},
      {{"b.pdf", "b (1).pdf"}, "b.pdf", "b (2).pdf"},
      {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar (1).gz"},
      {{".profile"}, ".profile", ".profile (1)"},
      {{"README"}, "README", "README (1)"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own numbered folder so the names one case takes never clash with the next
    // case.
    const fs::path folder = dir / std::to_string(n++);
    fs::create_directories(folder);
    for (const auto& t : c.taken) write_file(folder / t, "taken");
    auto r = unique_destination(folder / c.wanted);
    ASSERT_TRUE(r.ok()) << c.wanted << ": " << r.error();
    EXPECT_EQ(*r, folder / c.result) << c.wanted;
  }
}

// The link points nowhere, yet its name still counts as taken, so the lookup must look at the link
// itself and not its target.
TEST(UniqueDestination, DanglingLinkIsTaken) {
  TempDir dir;
  fs::create_symlink(dir / "nowhere", dir / "a.txt");
  auto r = unique_destination(dir / "a.txt");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, dir / "a (1).txt");
}

// A 300-byte name is over the usual 255-byte limit, so the real lookup fails with ENAMETOOLONG.
// That error must come back to the caller; the name must not be treated as free.
TEST(UniqueDestination, LookupErrorOtherThanMissingIsReportedNotTakenAsFree) {
  TempDir dir;
  auto r = unique_destination(dir / std::string(300, 'n'));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("File name too long"), std::string::npos) << r.error();

  FaultyOperations ops;
  // The lookup sets errno to EACCES the way a real failed lookup would, so the same rule is
  // checked without a real folder that denies access.
  ops.lookup = [](const fs::path&, int* err) -> Result<platform::FileMetadata> {
    *err = EACCES;
    return fail(platform::os_error_message(EACCES));
  };
  auto denied = unique_destination(dir / "x.txt", ops);
  ASSERT_FALSE(denied.ok());
  EXPECT_NE(denied.error().find("Permission denied"), std::string::npos) << denied.error();
}

// A numbered name longer than the volume takes ("name (1).ext" beside a name of full length)
// failed the move with "File name too long" (EPERM onto FAT). The stem is now shortened so that
// the name fits, between two characters, the extension kept; an extension that leaves no room
// for the stem is shortened with it.
TEST(UniqueDestination, NumberedNameTooLongForTheVolumeFailedTheMove) {
  TempDir dir;
  const struct {
    size_t limit;
    const char* wanted;
    const char* result;
  } cases[] = {
      {12, "abcdefgh.txt", "abcd (1).txt"},
      {12, "abcd.txt", "abcd (1).txt"},
      {10, "a\xc3\xa9\xc3\xa9.txt", "a (1).txt"},  // not cut inside the two bytes of "e acute"
      {11, "a\xc3\xa9\xc3\xa9.txt", "a\xc3\xa9 (1).txt"},
      {8, "README", "READ (1)"},
      {12, "a.verylongext", "a.verylo (1)"},
      {255, "plain.txt", "plain (1).txt"},
  };
  // With limit 12 and ".txt" plus " (1)" taking 8 bytes, 4 are left for the stem, giving "abcd
  // (1).txt". With limit 10 and the name "a" followed by two 2-byte letters, 2 bytes are left; the
  // first letter plus half of the second would split a character, so only "a" stays. With limit 11
  // there are 3 bytes, enough for "a" and one whole letter.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wanted);
    const fs::path folder = dir / std::to_string(n++);
    write_file(folder / c.wanted, "taken");
    FaultyOperations ops;
    ops.name_limit = c.limit;
    auto r = unique_destination(folder / c.wanted, ops);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, folder / c.result);
    // The limit counts bytes, not characters, so the test checks the encoded length of the
    // resulting name.
    EXPECT_LE(r->filename().string().size(), c.limit);
  }
}

TEST(UniqueDestination, AllNumberedNamesTakenFails) {
  FaultyOperations ops;
  int lookups = 0;
  // Every lookup reports a file, so every candidate name looks taken. The path never touches the
  // disk, so "/x" does not need to exist.
  ops.lookup = [&](const fs::path&, int*) -> Result<platform::FileMetadata> {
    ++lookups;
    return platform::FileMetadata{};
  };
  auto r = unique_destination("/x/a.pdf", ops);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Could not find a free name for /x/a.pdf");
  // The search gives up after exactly 10000 lookups instead of looping for ever.
  EXPECT_EQ(lookups, 10000);
}

TEST(MoveFileSafely, RenamesIntoNewFolders) {
  TempDir dir;
  write_file(dir / "a.txt", "alpha");
  // The folders "x/y" do not exist yet; the move must create them.
  ASSERT_TRUE(move_file_safely(dir / "a.txt", dir / "x/y/a.txt").ok());
  EXPECT_FALSE(fs::exists(dir / "a.txt"));
  EXPECT_EQ(read_file(dir / "x/y/a.txt"), "alpha");
}

TEST(MoveFileSafely, NeverReplacesADestinationThatAppearedBeforeTheMove) {
  TempDir dir;
  write_file(dir / "a.txt", "mine");
  FaultyOperations ops;
  // Someone else writes the destination between our free-name check and the rename.
  ops.rename = [&](const fs::path& from, const fs::path& to, int* err) {
    write_file(to, "theirs");
    return ops.base_rename(from, to, err);
  };
  MoveFailure failure = MoveFailure::kNone;
  auto r = move_file_safely(dir / "a.txt", dir / "b.txt", ops, &failure);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(failure, MoveFailure::kDestinationExists);
  EXPECT_EQ(read_file(dir / "a.txt"), "mine");
  EXPECT_EQ(read_file(dir / "b.txt"), "theirs");
  // A destination that already exists is a plain failure; it must not fall back to a copy that
  // could then land somewhere else.
  EXPECT_EQ(ops.copies, 0);
}

TEST(MoveFileSafely, OtherRenameErrorsNeverFallBackToACopy) {
  TempDir dir;
  write_file(dir / "a.txt", "mine");
  FaultyOperations ops;
  // Only EXDEV leads to the copy fallback. Any other rename error fails as kOther, leaving the
  // source alone and no temporary copy behind.
  ops.rename = [](const fs::path&, const fs::path&, int* err) { return refuse(EACCES, err); };
  MoveFailure failure = MoveFailure::kNone;
  auto r = move_file_safely(dir / "a.txt", dir / "b.txt", ops, &failure);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(failure, MoveFailure::kOther);
  EXPECT_EQ(ops.copies, 0);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.txt"}));
}

TEST(MoveFileSafely, AcrossFileSystemsCopiesKeepingModeAndTime) {
  TempDir dir;
  testing::ScratchMount other(dir / "other");
  write_file(dir / "a.bin", std::string(200000, 'z'));
  ::chmod((dir / "a.bin").c_str(), 0640);
  testing::set_mtime(dir / "a.bin", 1'500'000'000);
  FaultyOperations ops;
  // ScratchMount can fail to mount, for example without privileges. In that case other.path() is
  // on the same volume, and EXDEV is faked instead.
  if (!other.mounted()) {
    // No second volume here: let the first rename report what one would.
    ops.rename = [&](const fs::path& from, const fs::path& to, int* err) {
      // Only the source's rename is refused. The later rename of the temporary copy into place
      // goes through the real call.
      if (from == dir / "a.bin") return refuse(EXDEV, err);
      return ops.base_rename(from, to, err);
    };
  }
  ASSERT_TRUE(move_file_safely(dir / "a.bin", other.path() / "sub/a.bin", ops).ok());
  EXPECT_EQ(ops.copies, 1);
  EXPECT_FALSE(fs::exists(dir / "a.bin"));
  EXPECT_EQ(read_file(other.path() / "sub/a.bin"), std::string(200000, 'z'));
  struct stat st {};
  ASSERT_EQ(::stat((other.path() / "sub/a.bin").c_str(), &st), 0);
  // The copy must keep the permission bits 0640 and the whole-second modification time set above.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'500'000'000);
  EXPECT_EQ(names_in(other.path() / "sub"), (std::vector<std::string>{"a.bin"}));
}

// The copy path's faults, each through an injected EXDEV.
class CopyFallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_ / "src/a.txt", "precious");
    // Tests that need their own rename replace this one. ops_ is captured by reference, so
    // base_rename here is the fixture's own.
    ops_.rename = [&](const fs::path& from, const fs::path& to, int* err) {
      if (from == source()) return refuse(EXDEV, err);
      return ops_.base_rename(from, to, err);
    };
  }
  fs::path source() const { return dir_ / "src/a.txt"; }
  fs::path target() const { return dir_ / "dst/a.txt"; }

  TempDir dir_;
  FaultyOperations ops_;
};

TEST_F(CopyFallbackTest, FailedCopyRemovesItsTemporaryAndKeepsTheSource) {
  ops_.copy = [&](const fs::path& from, const fs::path& to) -> Status {
    // The fake copy leaves nothing behind and reports ENOSPC. The test expects the OS text in the
    // error and the source untouched.
    write_file(to, "half");  // what a copy that broke off would have left
    ::unlink(to.c_str());
    (void)from;
    return fail(platform::os_error_message(ENOSPC));
  };
  auto r = move_file_safely(source(), target(), ops_);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("No space left"), std::string::npos) << r.error();
  EXPECT_EQ(read_file(source()), "precious");
  EXPECT_TRUE(names_in(dir_ / "dst").empty());
}

TEST_F(CopyFallbackTest, SourceThatCannotBeRemovedTakesTheCopyBack) {
  ops_.remove = [&](const fs::path& path) -> Status {
    // Only removing the source is refused. Removing the copy goes through, which is how the copy
    // gets taken back and "dst" ends up empty.
    if (path == source()) return fail(platform::os_error_message(EPERM));
    return ops_.FileOperations::remove_file(path);
  };
  auto r = move_file_safely(source(), target(), ops_);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("Operation not permitted"), std::string::npos) << r.error();
  EXPECT_EQ(read_file(source()), "precious");
  EXPECT_TRUE(names_in(dir_ / "dst").empty());
}

TEST_F(CopyFallbackTest, DestinationAppearingBeforeTheLinkIsNotReplaced) {
  ops_.rename = [&](const fs::path& from, const fs::path& to, int* err) {
    if (from == source()) return refuse(EXDEV, err);
    // The source's EXDEV leads to a copy. The next rename, of the temporary copy into place, finds
    // "theirs" already at the target.
    write_file(to, "theirs");
    return ops_.base_rename(from, to, err);
  };
  MoveFailure failure = MoveFailure::kNone;
  auto r = move_file_safely(source(), target(), ops_, &failure);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(failure, MoveFailure::kDestinationExists);
  EXPECT_EQ(read_file(source()), "precious");
  EXPECT_EQ(read_file(target()), "theirs");
  // Only "a.txt" is left in "dst", so the temporary copy is removed even when placing it fails.
  EXPECT_EQ(names_in(dir_ / "dst"), (std::vector<std::string>{"a.txt"}));
}

TEST(MoveFileSafely, NameOfTheLongestLengthMovesAcrossFileSystems) {
  TempDir dir;
  // 251 bytes plus ".txt" make 255 bytes. The temporary copy's name, made beside the destination,
  // must not push the move past the name limit.
  const std::string name = std::string(251, 'n') + ".txt";  // 255 bytes, the most a name holds
  write_file(dir / "src" / name, "long");
  FaultyOperations ops;
  ops.rename = [&](const fs::path& from, const fs::path& to, int* err) {
    if (from == dir / "src" / name) return refuse(EXDEV, err);
    return ops.base_rename(from, to, err);
  };
  auto r = move_file_safely(dir / "src" / name, dir / "dst" / name, ops);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(dir / "dst" / name), "long");
  EXPECT_FALSE(fs::exists(dir / "src" / name));
  EXPECT_EQ(names_in(dir / "dst"), (std::vector<std::string>{name}));
}

TEST(MoveFileSafely, ReadOnlyTargetFolderFailsAndKeepsTheFile) {
  TempDir dir;
  testing::ScratchMount read_only(dir / "ro", /*read_only=*/true);
  if (!read_only.mounted()) {
    // A root process ignores a folder's permission bits, so chmod 0555 only keeps the folder
    // read-only for other users; for root the test is skipped.
    if (::geteuid() == 0) GTEST_SKIP() << "cannot mount a read-only folder";
    ::chmod(read_only.path().c_str(), 0555);
  }
  write_file(dir / "a.txt", "keep");
  auto r = move_file_safely(dir / "a.txt", read_only.path() / "a.txt");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(read_file(dir / "a.txt"), "keep");
}

TEST_F(CopyFallbackTest, LinkMovedAcrossFileSystemsArrivesAsALinkNotACopyOfItsTarget) {
  fs::create_symlink("a.txt", dir_ / "src/link");
  // Every rename is refused here, not just the source's, so a link has no rename to fall back on.
  ops_.rename = [&](const fs::path&, const fs::path&, int* err) { return refuse(EXDEV, err); };
  ASSERT_TRUE(move_file_safely(dir_ / "src/link", dir_ / "dst/link", ops_).ok());
  EXPECT_TRUE(fs::is_symlink(dir_ / "dst/link"));
  EXPECT_EQ(fs::read_symlink(dir_ / "dst/link"), "a.txt");
  // symlink_status is used so that a link left dangling at the source still counts as present.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "src/link")));
  // No call to copy_file_exclusive happens: the link is made again at the destination, and the
  // file it points to is never copied.
  EXPECT_EQ(ops_.copies, 0);
  EXPECT_EQ(read_file(source()), "precious");

  // A link never replaces what appeared at the destination.
  fs::create_symlink("a.txt", dir_ / "src/second");
  write_file(dir_ / "dst/second", "theirs");
  MoveFailure failure = MoveFailure::kNone;
  ASSERT_FALSE(move_file_safely(dir_ / "src/second", dir_ / "dst/second", ops_, &failure).ok());
  EXPECT_EQ(failure, MoveFailure::kDestinationExists);
  EXPECT_EQ(read_file(dir_ / "dst/second"), "theirs");
  EXPECT_TRUE(fs::is_symlink(dir_ / "src/second"));
}

// Each change runs right after the real copy finishes. The move must then notice that the source
// differs from what it copied, and fail while leaving the source as changed.
TEST_F(CopyFallbackTest, SourceChangedWhileItWasBeingCopiedIsLeftInPlace) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> change;
    std::string left;
  } cases[] = {
      {"grown", [](const fs::path& p) { write_file(p, "precious and more"); }, "precious and more"},
      {"rewritten, same size, new time",
       [](const fs::path& p) {
         write_file(p, "PRECIOUS");
         // The access time is left as it is (UTIME_OMIT). The modification time becomes
         // 1'600'000'000 s plus 123 ns, while the size stays 8 bytes, so only the time shows the
         // change.
         const struct timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 123}};
         ::utimensat(AT_FDCWD, p.c_str(), times, 0);
       },
       "PRECIOUS"},
      {"replaced by another file",
       [](const fs::path& p) {
         // The replacing file has the same contents but is a different file with a current time,
         // put in place by a rename.
         write_file(p.string() + ".new", "precious");
         fs::rename(p.string() + ".new", p);
       },
       "precious"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(source(), "precious");
    // Each round starts again from "precious" with a known time, so every kind of change can be
    // seen.
    testing::set_mtime(source(), 1'500'000'000);
    ops_.copy = [&](const fs::path& from, const fs::path& to) {
      auto copied =
          ops_.FileOperations::copy_file_exclusive(from, to, platform::FollowLinks::kNo, nullptr);
      c.change(from);
      return copied;
    };
    auto r = move_file_safely(source(), target(), ops_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              source().string() + " changed while it was being moved; it was left in place");
    EXPECT_EQ(read_file(source()), c.left);
    EXPECT_TRUE(names_in(dir_ / "dst").empty());
  }
}

TEST_F(CopyFallbackTest, SourceSwappedForALinkIsNotFollowed) {
  write_file(dir_ / "elsewhere.txt", "not this one");
  ops_.copy = [&](const fs::path& from, const fs::path& to) {
    fs::remove(from);
    // The source is swapped for a link to another file before the real copy runs without following
    // links, so the contents of "elsewhere.txt" must never reach "dst".
    fs::create_symlink(dir_ / "elsewhere.txt", from);
    return ops_.FileOperations::copy_file_exclusive(from, to, platform::FollowLinks::kNo, nullptr);
  };
  ASSERT_FALSE(move_file_safely(source(), target(), ops_).ok());
  EXPECT_TRUE(fs::is_symlink(source()));
  EXPECT_TRUE(names_in(dir_ / "dst").empty());
}

TEST(RemoveStaleMoveCopies, TemporaryCopiesLeftBehindByAKilledRunAreRemovedLiveOnesKept) {
  TempDir dir;
  const pid_t ended = testing::ended_process_id();
  // The names follow the form ".pindor-move-<pid>-<n>". A PID of a process that has ended makes a
  // copy stale; this process's own PID keeps one live.
  const std::string stale = ".pindor-move-" + std::to_string(ended) + "-0";
  const std::string live = ".pindor-move-" + std::to_string(::getpid()) + "-7";
  for (const std::string& name :
       {stale, live, std::string(".pindor-move-x-1"), std::string("report.txt")}) {
    write_file(dir / name, "data");
  }
  remove_stale_move_copies(dir.path());
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{live, ".pindor-move-x-1", "report.txt"}));
}

// A killed run's temporary copy whose PID another running copy of this program now has was
// kept while that copy ran. The copy's name holds its run's start time too; a name of an
// earlier version, without one, is still judged by its PID alone.
TEST(RemoveStaleMoveCopies, CopyOfAKilledRunWhosePidAnotherRunningCopyNowHasIsRemoved) {
  TempDir dir;
  testing::RunningChild child;
  const pid_t running = child.pid();
  const auto start = platform::process_start_time(running);
  ASSERT_TRUE(start);
  const std::string pid = std::to_string(running);
  // The same PID with a start time one greater belongs to a run that is not the one now running,
  // so it is removed. The matching start time is kept, and the old form without a time is judged
  // by its live PID.
  const std::string reused = ".pindor-move-" + pid + "-" + std::to_string(*start + 1) + "-0";
  const std::string live = ".pindor-move-" + pid + "-" + std::to_string(*start) + "-1";
  const std::string older_version = ".pindor-move-" + pid + "-2";
  for (const std::string& name : {reused, live, older_version}) write_file(dir / name, "data");
  remove_stale_move_copies(dir.path());
  const auto left = names_in(dir.path());
  // The results are compared as sets, so the order names_in returns does not matter.
  EXPECT_EQ(std::set<std::string>(left.begin(), left.end()),
            (std::set<std::string>{older_version, live}));
}

// The mover names its temporary copies with its own PID and start time.
TEST(RemoveStaleMoveCopies, TemporaryCopyIsNamedAfterItsRunsPidAndStartTime) {
  TempDir dir;
  write_file(dir / "src/a.txt", "alpha");
  fs::create_directories(dir / "dst");
  std::vector<std::string> names;
  testing::FaultyOperations ops;
  ops.rename = [&](const fs::path& from, const fs::path& to, int* err) {
    // Only the source's rename fails. The one rename recorded is the temporary copy's rename into
    // place, whose name the test then checks.
    if (from.filename() == "a.txt") return testing::refuse(EXDEV, err);
    names.push_back(from.filename());
    return ops.base_rename(from, to, err);
  };
  ASSERT_TRUE(move_file_safely(dir / "src/a.txt", dir / "dst/a.txt", ops).ok());
  ASSERT_EQ(names.size(), 1u);
  const std::string prefix = ".pindor-move-" + std::to_string(::getpid()) + "-" +
                             std::to_string(platform::own_start_time()) + "-";
  EXPECT_TRUE(names[0].starts_with(prefix)) << names[0];
}

}  // namespace
}  // namespace pindor
