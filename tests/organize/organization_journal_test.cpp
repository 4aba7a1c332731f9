#include "organize/organization_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "core/now.h"
#include "faulty_operations.h"
#include "organize/suggestion_executor.h"
#include "organize_fixture.h"
#include "testing/scratch_mount.h"

namespace pindor {
namespace {

namespace fs = std::filesystem;
using testing::FaultyOperations;
using testing::read_file;
using testing::refuse;
using testing::set_mtime;
using testing::write_file;

class JournalTest : public testing::OrganizeFixture {
 protected:
  void SetUp() override {
    OrganizeFixture::SetUp();
    add_scan_root(in_dir("docs"));
  }

  std::string in_dir(const std::string& relative) const { return (dir_ / relative).string(); }

  // Moves the files into `folder` through the executor: one journal entry.
  OrganizationAction move_all(const std::vector<FileRecord>& files, const std::string& folder,
                              platform::FileOperations& ops = platform::system_file_operations()) {
    CleanupSuggestion s;
    s.action = "move";
    s.title = "Move";
    s.suggested_folder = in_dir(folder);
    s.files = files;
    auto r = execute_cleanup_suggestion(s, std::nullopt, dir_ / "data", *shared_, ops);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : OrganizationAction{};
  }

  FileRecord doc(const std::string& name, const std::string& contents) {
    return add_file("docs/" + name, contents, std::nullopt, in_dir("docs"));
  }

  // f0.txt ... holding "file 0" ...
  std::vector<FileRecord> numbered_docs(int count) {
    std::vector<FileRecord> files;
    for (int i = 0; i < count; ++i) {
      files.push_back(doc("f" + std::to_string(i) + ".txt", "file " + std::to_string(i)));
    }
    return files;
  }

  // Stashes the files through the executor: one journal entry.
  OrganizationAction stash(const std::vector<FileRecord>& files) {
    CleanupSuggestion s;
    s.action = "stash";
    s.title = "Old";
    s.files = files;
    auto r = execute_cleanup_suggestion(s, std::nullopt, dir_ / "data", *shared_);
    EXPECT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.ok() ? r->files.size() : 0u, files.size());
    return r.ok() ? *r : OrganizationAction{};
  }
};

TEST_F(JournalTest, RevertBringsEveryFileBackLastMovedFirstAndOnlyOnce) {
  auto a = doc("a.txt", "alpha");
  auto b = doc("b.txt", "beta");
  auto action = move_all({a, b}, "docs/archive");
  FaultyOperations ops;
  std::vector<std::string> order;
  ops.rename = [&](const fs::path& from, const fs::path& to, int* err) {
    order.push_back(to.filename());
    return ops.base_rename(from, to, err);
  };
  const int64_t before = now_ts();
  auto r = revert_organization_action(action.id, *shared_, ops);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(order, (std::vector<std::string>{"b.txt", "a.txt"}));
  EXPECT_EQ(read_file(a.path), "alpha");
  EXPECT_EQ(read_file(b.path), "beta");
  ASSERT_EQ(r->size(), 1u);
  ASSERT_TRUE((*r)[0].reverted_at);
  EXPECT_GE(*(*r)[0].reverted_at, before);
  EXPECT_EQ((*r)[0].files.size(), 2u);
  auto restored = record(a.path);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->source_root, in_dir("docs"));
  EXPECT_FALSE(record(in_dir("docs/archive/a.txt")));

  auto again = revert_organization_action(action.id, *shared_);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "This action has already been reverted.");
  EXPECT_EQ(read_file(a.path), "alpha");
}

TEST_F(JournalTest, PartlyFailedEntryUndoesTheFilesItMoved) {
  auto a = doc("a.txt", "alpha");
  auto b = doc("b.txt", "beta");
  FaultyOperations ops;
  ops.rename = [&](const fs::path& from, const fs::path& to, int* err) {
    if (from == fs::path(b.path)) return refuse(EACCES, err);
    return ops.base_rename(from, to, err);
  };
  CleanupSuggestion s;
  s.action = "move";
  s.title = "Move";
  s.suggested_folder = in_dir("away");
  s.files = {a, b};
  auto failed = execute_cleanup_suggestion(s, std::nullopt, dir_ / "data", *shared_, ops);
  ASSERT_FALSE(failed.ok());
  auto list = list_organization_actions(*shared_);
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 1u);
  ASSERT_EQ((*list)[0].files.size(), 1u);
  auto r = revert_organization_action((*list)[0].id, *shared_);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(a.path), "alpha");
  EXPECT_EQ(read_file(b.path), "beta");
  EXPECT_TRUE(fs::is_empty(dir_ / "away"));
}

// Twenty stashed files, a stash of many: one file's former place is taken. The files moved
// after it are back at their former places, it and the ones moved before it are untouched, the
// entry stays open.
TEST_F(JournalTest, OneFileThatCannotGoBackBlockedTheWholeUndo) {
  auto action = stash(numbered_docs(20));
  const auto& blocked = action.files[10];
  write_file(blocked.original_path, "someone else's");

  auto r = revert_organization_action(action.id, *shared_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "Cannot revert because the original path already exists: " + blocked.original_path);
  for (size_t i = 0; i < 20; ++i) {
    const auto& f = action.files[i];
    if (i > 10) {
      EXPECT_EQ(read_file(f.original_path), "file " + std::to_string(i)) << i;
      EXPECT_FALSE(fs::exists(f.new_path)) << i;
      EXPECT_TRUE(record(f.original_path)) << i;
    } else if (i < 10) {
      EXPECT_FALSE(fs::exists(f.original_path)) << i;
      EXPECT_EQ(read_file(f.new_path), "file " + std::to_string(i)) << i;
    }
  }
  auto list = list_organization_actions(*shared_);
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->front().reverted_at, std::nullopt);
  EXPECT_EQ(list->front().files.size(), 20u);
}

// Twenty stashed files, the tenth deleted from the stash by the user: the undo stopped at it,
// and every retry stopped there again, so the nine moved before it could never come back. The
// undo now passes over the missing file, brings back the other nineteen and ends naming it,
// the entry left open; a second undo moves nothing and names it again.
TEST_F(JournalTest, OneFileMissingFromTheStashStrandedEveryFileMovedBeforeIt) {
  auto action = stash(numbered_docs(20));
  const auto& missing = action.files[9];
  fs::remove(missing.new_path);
  const std::string message = "Cannot revert because this file is missing: " + missing.new_path;

  auto first = revert_organization_action(action.id, *shared_);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), message);
  for (size_t i = 0; i < 20; ++i) {
    const auto& f = action.files[i];
    if (i == 9) {
      EXPECT_FALSE(fs::exists(f.original_path));
      continue;
    }
    EXPECT_EQ(read_file(f.original_path), "file " + std::to_string(i)) << i;
    EXPECT_FALSE(fs::exists(f.new_path)) << i;
    EXPECT_TRUE(record(f.original_path)) << i;
    EXPECT_FALSE(record(f.new_path)) << i;
  }
  auto list = list_organization_actions(*shared_);
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->front().reverted_at, std::nullopt);

  FaultyOperations ops;
  ops.rename = [&](const fs::path& from, const fs::path& to, int* err) {
    ADD_FAILURE() << "moved " << from << " to " << to;
    return ops.base_rename(from, to, err);
  };
  auto second = revert_organization_action(action.id, *shared_, ops);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), message);
  EXPECT_EQ(ops.renames, 0);
  for (size_t i = 0; i < 20; ++i) {
    if (i != 9) {
      EXPECT_EQ(read_file(action.files[i].original_path), "file " + std::to_string(i));
    }
  }
  list = list_organization_actions(*shared_);
  EXPECT_EQ(list->front().reverted_at, std::nullopt);

  // Put back into the stash by the user, it comes back with the next undo, which finishes.
  write_file(missing.new_path, "file 9");
  auto third = revert_organization_action(action.id, *shared_);
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_TRUE(third->front().reverted_at);
  EXPECT_EQ(read_file(missing.original_path), "file 9");
}

// Several files gone from their new places: the message names the first one the undo met,
// the last moved of them; a file that cannot go back for another reason still stops the undo.
TEST_F(JournalTest, UndoNamesTheFirstMissingFileAndStillStopsAtOtherFailures) {
  auto action = stash(numbered_docs(6));
  fs::remove(action.files[1].new_path);
  fs::remove(action.files[4].new_path);
  write_file(action.files[2].original_path, "someone else's");
  auto r = revert_organization_action(action.id, *shared_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Cannot revert because the original path already exists: " +
                           action.files[2].original_path);
  EXPECT_EQ(read_file(action.files[5].original_path), "file 5");
  EXPECT_EQ(read_file(action.files[3].original_path), "file 3");
  EXPECT_EQ(read_file(action.files[0].new_path), "file 0");

  fs::remove(action.files[2].original_path);
  r = revert_organization_action(action.id, *shared_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Cannot revert because this file is missing: " + action.files[4].new_path);
  EXPECT_EQ(read_file(action.files[2].original_path), "file 2");
  EXPECT_EQ(read_file(action.files[0].original_path), "file 0");
}

// A stashed file deleted from the stash, and a new file of the same name saved at its former
// place: the undo took the new file for the original come back and reported success.
TEST_F(JournalTest, NewFileAtTheFormerPlaceOfAFileDeletedFromTheStashCountedAsRestored) {
  auto a = doc("a.txt", "alpha");
  CleanupSuggestion s;
  s.action = "stash";
  s.title = "Old";
  s.files = {a};
  auto action = execute_cleanup_suggestion(s, std::nullopt, dir_ / "data", *shared_);
  ASSERT_TRUE(action.ok()) << action.error();
  const std::string stashed = action->files[0].new_path;
  fs::remove(stashed);
  write_file(a.path, "a new file");
  auto r = revert_organization_action(action->id, *shared_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Cannot revert because this file is missing: " + stashed);
  EXPECT_EQ(read_file(a.path), "a new file");
  auto list = list_organization_actions(*shared_);
  EXPECT_EQ((*list)[0].reverted_at, std::nullopt);
}

// The same file at both places, as a move across volumes killed between linking its copy and
// removing the source leaves it, is finished by removing the one at the new place: only when
// it truly is a second copy, whatever the times and permission bits the copy's file system
// kept. The same file reached by both paths is never removed.
TEST_F(JournalTest, SecondCopyToldByTimesAndModeOrTheOnlyCopyRemoved) {
  const struct {
    const char* name;
    std::function<void(const fs::path& original, const fs::path& moved)> leave;
    bool finishes;
  } cases[] = {
      {"same bytes, times and permission bits lost",
       [](auto& o, auto& m) {
         fs::copy_file(m, o);
         set_mtime(o, 1000000000);
         fs::permissions(o, fs::perms::owner_read);
       },
       true},
      {"same link text",
       [this](auto& o, auto& m) {
         write_file(dir_ / "target.txt", "the target");
         fs::remove(m);
         fs::create_symlink(dir_ / "target.txt", m);
         fs::create_symlink(dir_ / "target.txt", o);
       },
       true},
      {"same size, other bytes", [](auto& o, auto&) { write_file(o, "ALPHA"); }, false},
      {"one file reached by both paths", [](auto& o, auto& m) { fs::create_hard_link(m, o); },
       false},
      {"a link to the file at the former place", [](auto& o, auto& m) { fs::create_symlink(m, o); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "docs");
    fs::remove_all(dir_ / "archive");
    auto a = doc("a.txt", "alpha");
    auto action = move_all({a}, "archive");
    const fs::path moved = dir_ / "archive/a.txt";
    c.leave(fs::path(a.path), moved);
    auto r = revert_organization_action(action.id, *shared_);
    if (c.finishes) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_FALSE(fs::exists(fs::symlink_status(moved)));
      EXPECT_TRUE(fs::exists(fs::symlink_status(a.path)));
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Cannot revert because the original path already exists: " + a.path);
    EXPECT_TRUE(fs::exists(fs::symlink_status(moved)));
    EXPECT_TRUE(fs::exists(fs::symlink_status(a.path)));
    EXPECT_EQ(read_file(moved), "alpha");
  }
}

TEST_F(JournalTest, UndoThatStoppedPartWayFinishesWhenRetried) {
  auto a = doc("a.txt", "alpha");
  auto b = doc("b.txt", "beta");
  auto action = move_all({a, b}, "archive");
  FaultyOperations ops;
  ops.rename = [&](const fs::path& from, const fs::path& to, int* err) {
    if (to == fs::path(a.path)) return refuse(EACCES, err);
    return ops.base_rename(from, to, err);
  };
  auto stopped = revert_organization_action(action.id, *shared_, ops);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(read_file(b.path), "beta");  // undone first, before the refused move

  // b is back at its former place and gone from its new one: it counts as undone.
  auto again = revert_organization_action(action.id, *shared_);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE((*again)[0].reverted_at);
  EXPECT_EQ(read_file(a.path), "alpha");
  EXPECT_EQ(read_file(b.path), "beta");
  EXPECT_TRUE(fs::is_empty(dir_ / "archive"));
  EXPECT_TRUE(record(b.path));
  EXPECT_FALSE(record(in_dir("archive/b.txt")));
}

TEST_F(JournalTest, UndoThatCanNeverFinishAfterAFileWasMovedBackByHand) {
  const struct {
    const char* name;
    std::function<void(const fs::path& original, const fs::path& moved)> meddle;
    std::optional<std::string> message;  // none: the undo finishes
  } cases[] = {
      {"moved back by hand", [](auto& o, auto& m) { fs::rename(m, o); }, "missing"},
      {"gone from both places", [](auto&, auto& m) { fs::remove(m); }, "missing"},
      {"another file at the former place", [](auto& o, auto&) { write_file(o, "someone else's"); },
       "occupied"},
      {"moved back by hand, another file put at the new place",
       [](auto& o, auto& m) {
         fs::rename(m, o);
         write_file(m, "new");
       },
       "occupied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "docs");
    fs::remove_all(dir_ / "archive");
    auto a = doc("a.txt", "alpha");
    auto b = doc("b.txt", "beta");
    auto action = move_all({a, b}, "archive");
    c.meddle(fs::path(a.path), dir_ / "archive/a.txt");
    auto r = revert_organization_action(action.id, *shared_);
    if (!c.message) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(read_file(a.path), "alpha");
      EXPECT_EQ(read_file(b.path), "beta");
      EXPECT_TRUE(fs::is_empty(dir_ / "archive"));
      continue;
    }
    ASSERT_FALSE(r.ok());
    const std::string expected =
        *c.message == "missing"
            ? "Cannot revert because this file is missing: " + in_dir("archive/a.txt")
            : "Cannot revert because the original path already exists: " + a.path;
    EXPECT_EQ(r.error(), expected);
    EXPECT_EQ(read_file(b.path), "beta");  // moved after it, so undone before it
  }
}

TEST_F(JournalTest, OriginalPathTakenDuringTheMoveBackIsNotReplaced) {
  auto a = doc("a.txt", "alpha");
  auto action = move_all({a}, "archive");
  FaultyOperations ops;
  ops.rename = [&](const fs::path& from, const fs::path& to, int* err) {
    write_file(to, "arrived meanwhile");
    return ops.base_rename(from, to, err);
  };
  auto r = revert_organization_action(action.id, *shared_, ops);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Cannot revert because the original path already exists: " + a.path);
  EXPECT_EQ(read_file(a.path), "arrived meanwhile");
  EXPECT_EQ(read_file(dir_ / "archive/a.txt"), "alpha");
}

TEST_F(JournalTest, MissingFileStopsTheRevert) {
  auto a = doc("a.txt", "alpha");
  auto action = move_all({a}, "archive");
  fs::remove(dir_ / "archive/a.txt");
  fs::create_directories(dir_ / "archive/a.txt");  // a folder in its place is not the file
  auto r = revert_organization_action(action.id, *shared_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Cannot revert because this file is missing: " + in_dir("archive/a.txt"));
}

TEST_F(JournalTest, RestoresIntoRecreatedFolderAndUnrootedPlaces) {
  auto a = add_file("loose/sub/a.txt", "alpha", std::nullopt, in_dir("loose"));
  auto action = move_all({a}, "archive");
  fs::remove_all(dir_ / "loose");
  auto r = revert_organization_action(action.id, *shared_);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(a.path), "alpha");
  auto restored = record(a.path);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->source_root, "");  // no scan root holds it
}

TEST_F(JournalTest, MoveBackAcrossFileSystems) {
  testing::ScratchMount other(dir_ / "volume");
  auto a = doc("a.txt", "alpha");
  FaultyOperations ops;
  if (!other.mounted()) {
    ops.rename = [&](const fs::path& from, const fs::path& to, int* err) {
      if (to.filename() == "a.txt") return refuse(EXDEV, err);
      return ops.base_rename(from, to, err);
    };
  }
  auto action = move_all({a}, "volume", ops);
  ASSERT_EQ(action.files.size(), 1u);
  auto r = revert_organization_action(action.id, *shared_, ops);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(ops.copies, 2);
  EXPECT_EQ(read_file(a.path), "alpha");
  EXPECT_TRUE(fs::is_empty(other.path()));
}

// On FAT or exFAT through FUSE (no RENAME_NOREPLACE, no hard links) the undo of a stash taken
// from the volume failed with "Operation not permitted" at every file, on every retry, and the
// entry stayed open. A former place taken meanwhile is still never replaced.
TEST_F(JournalTest, UndoOntoAVolumeWithoutNoReplaceRenameOrHardLinksNeverFinished) {
  auto files = numbered_docs(3);
  FaultyOperations ops;
  ops.calls = testing::without_hard_links();
  CleanupSuggestion s;
  s.action = "stash";
  s.title = "Old";
  s.files = files;
  auto action = execute_cleanup_suggestion(s, std::nullopt, dir_ / "data", *shared_, ops);
  ASSERT_TRUE(action.ok()) << action.error();
  ASSERT_EQ(action->files.size(), 3u);

  // Another file takes the second file's former place right after the undo claimed it.
  bool intruded = false;
  ops.calls->create_exclusive = [&](int folder, const char* name) {
    const fs::path to = testing::path_at(folder, name);
    const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (!intruded && fs::path(to) == fs::path(files[1].path)) {
      intruded = true;
      write_file(dir_ / "theirs.tmp", "theirs");
      fs::rename(dir_ / "theirs.tmp", to);
    }
    return fd;
  };
  auto r = revert_organization_action(action->id, *shared_, ops);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Cannot revert because the original path already exists: " + files[1].path);
  EXPECT_EQ(read_file(files[1].path), "theirs");
  EXPECT_EQ(read_file(action->files[1].new_path), "file 1");
  EXPECT_EQ(read_file(files[2].path), "file 2");  // moved last, so back first

  fs::remove(files[1].path);
  r = revert_organization_action(action->id, *shared_, ops);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->at(0).reverted_at.has_value());
  for (const auto& f : files) {
    EXPECT_EQ(read_file(f.path), "file " + f.name.substr(1, 1)) << f.path;
    EXPECT_TRUE(record(f.path)) << f.path;
  }
  for (const auto& f : action->files) EXPECT_FALSE(fs::exists(f.new_path)) << f.new_path;
}

TEST_F(JournalTest, UnknownIdAndEmptyEntry) {
  auto unknown = revert_organization_action(999, *shared_);
  ASSERT_TRUE(unknown.ok()) << unknown.error();
  EXPECT_TRUE(unknown->empty());
  {
    auto g = guard();
    ASSERT_TRUE(g->exec("INSERT INTO organization_actions (action_type, title, created_at) "
                        "VALUES ('move', 'Empty', 5)")
                    .ok());
  }
  auto r = revert_organization_action(1, *shared_);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_TRUE((*r)[0].reverted_at);
  EXPECT_TRUE((*r)[0].files.empty());
}

TEST_F(JournalTest, ListHoldsTheThirtyNewest) {
  {
    auto g = guard();
    ASSERT_TRUE(g->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                        "35) INSERT INTO organization_actions (action_type, title, remark, "
                        "created_at) SELECT 'move', 'T' || i, NULL, i * 10 FROM n")
                    .ok());
  }
  auto list = list_organization_actions(*shared_);
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 30u);
  EXPECT_EQ(list->front().title, "T35");
  EXPECT_EQ(list->back().title, "T6");
  const OrderedJson j = to_json(list->front());
  EXPECT_EQ(j.dump(),
            R"({"id":35,"action_type":"move","title":"T35","remark":null,"created_at":350,)"
            R"("reverted_at":null,"files":[]})");
}

}  // namespace
}  // namespace pindor
