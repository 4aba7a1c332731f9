#include "organize/suggestion_executor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/now.h"
#include "faulty_operations.h"
#include "lock_watch.h"
#include "organize/file_mover.h"
#include "organize/organization_journal.h"
#include "organize_fixture.h"
#include "platform/file_metadata.h"
#include "testing/scratch_mount.h"

namespace pindor {
namespace {

namespace fs = std::filesystem;
using testing::FaultyOperations;
using testing::names_in;
using testing::read_file;
using testing::refuse;
using testing::write_file;

class ExecutorTest : public testing::OrganizeFixture {
 protected:
  CleanupSuggestion suggestion(const std::string& action, std::vector<FileRecord> files) {
    CleanupSuggestion s;
    s.id = "test";
    s.kind = "Test";
    s.action = action;
    s.title = "Tidy up";
    s.reason = "Because.";
    s.files = std::move(files);
    return s;
  }

  Result<OrganizationAction> execute(
      const CleanupSuggestion& s,
      platform::FileOperations& ops = platform::system_file_operations()) {
    return execute_cleanup_suggestion(s, std::string("note"), data_, *shared_, ops);
  }

  // Through a connection of its own, so that a file operation of a running execution (which
  // holds the shared one) can look too.
  std::vector<OrganizationActionFile> journal_files() {
    auto db = open_connection(db_path_);
    auto stmt =
        db->prepare("SELECT original_path, new_path FROM organization_action_files ORDER BY id");
    std::vector<OrganizationActionFile> out;
    while (*stmt->step()) out.push_back({stmt->column_text(0), stmt->column_text(1)});
    return out;
  }

  std::string in_dir(const std::string& relative) const { return (dir_ / relative).string(); }

  std::optional<fs::path> data_ = dir_ / "data";
};

TEST_F(ExecutorTest, MoveIntoAbsoluteFolderJournalsAndReindexes) {
  auto a = add_file("docs/a.txt", "alpha");
  auto b = add_file("docs/b.txt", "beta");
  write_file(dir_ / "archive/a.txt", "already here");
  auto s = suggestion("move", {a, b});
  s.suggested_folder = "  " + in_dir("archive") + "  ";
  const int64_t before = now_ts();
  auto r = execute(s);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->action_type, "move");
  EXPECT_EQ(r->title, "Tidy up");
  EXPECT_EQ(r->remark, "note");
  EXPECT_GE(r->created_at, before);
  EXPECT_EQ(r->reverted_at, std::nullopt);
  const std::vector<OrganizationActionFile> expected = {{a.path, in_dir("archive/a (1).txt")},
                                                        {b.path, in_dir("archive/b.txt")}};
  EXPECT_EQ(r->files, expected);
  EXPECT_EQ(journal_files(), expected);
  EXPECT_EQ(read_file(dir_ / "archive/a.txt"), "already here");
  EXPECT_EQ(read_file(dir_ / "archive/a (1).txt"), "alpha");
  EXPECT_FALSE(record(a.path));
  auto moved = record(in_dir("archive/b.txt"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->source_root, dir_.path().string());
  EXPECT_EQ(count("SELECT COUNT(*) FROM organization_actions"), 1);
}

TEST_F(ExecutorTest, RelativeFolderIsTakenPerFileAndOutsideTheRootIsNotIndexed) {
  auto x = add_file("x/a.txt", "a", std::nullopt, in_dir("x"));
  auto y = add_file("y/b.txt", "b", std::nullopt, in_dir("y"));
  auto outside = add_file("z/c.txt", "c", std::nullopt, in_dir("z"));
  auto s = suggestion("organize", {x, y});
  s.suggested_folder = "Old";
  auto r = execute(s);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(dir_ / "x/Old/a.txt"), "a");
  EXPECT_EQ(read_file(dir_ / "y/Old/b.txt"), "b");
  EXPECT_TRUE(record(in_dir("x/Old/a.txt")));

  auto away = suggestion("move", {outside});
  away.suggested_folder = in_dir("z2");
  ASSERT_TRUE(execute(away).ok());
  EXPECT_FALSE(record(outside.path));
  EXPECT_FALSE(record(in_dir("z2/c.txt")));
}

TEST_F(ExecutorTest, DestinationCreatedBetweenCheckAndMoveTakesTheNextFreeName) {
  auto a = add_file("docs/a.txt", "mine");
  FaultyOperations ops;
  bool intruded = false;
  ops.rename = [&](const fs::path& from, const fs::path& to, int* err) {
    if (!intruded) {
      intruded = true;
      write_file(to, "theirs");
    }
    return ops.base_rename(from, to, err);
  };
  auto s = suggestion("move", {a});
  s.suggested_folder = in_dir("target");
  auto r = execute(s, ops);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->files.size(), 1u);
  EXPECT_EQ(r->files[0].new_path, in_dir("target/a (1).txt"));
  EXPECT_EQ(read_file(dir_ / "target/a.txt"), "theirs");
  EXPECT_EQ(read_file(dir_ / "target/a (1).txt"), "mine");
}

TEST_F(ExecutorTest, RenameGivesEachFileTheCleanedNameInItsFolder) {
  auto a = add_file("docs/notes.txt", "1");
  auto b = add_file("docs/notes (1).txt", "2");
  auto c = add_file("other/notes.md", "3");
  auto s = suggestion(" Rename ", {a, b, c, a});
  s.suggested_name = " Summary: final ";
  s.suggested_folder = in_dir("ignored");
  auto r = execute(s);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->files.size(), 3u);
  EXPECT_EQ(r->action_type, "rename");
  EXPECT_EQ(r->files[0].new_path, in_dir("docs/Summary- final"));
  EXPECT_EQ(r->files[1].new_path, in_dir("docs/Summary- final (1)"));
  EXPECT_EQ(r->files[2].new_path, in_dir("other/Summary- final"));
  EXPECT_FALSE(fs::exists(dir_ / "ignored"));
}

TEST_F(ExecutorTest, StashedFileStaysOutOfTheIndexEvenUnderItsRoot) {
  // The data folder lies inside the scan root, as ~/.local/share lies inside a home root.
  auto a = add_file("docs/old.txt", "old");
  auto s = suggestion("DELETE", {a});
  s.title = "Old / stale: files?";
  const int64_t before = now_ts();
  auto r = execute(s);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->action_type, "stash");
  ASSERT_EQ(r->files.size(), 1u);
  const fs::path stashed = r->files[0].new_path;
  EXPECT_EQ(stashed.filename(), "old.txt");
  EXPECT_EQ(stashed.parent_path().parent_path(), *data_ / kStashFolderName);
  const std::string folder = stashed.parent_path().filename();
  const int64_t seconds = std::stoll(folder.substr(0, folder.find('-')));
  EXPECT_GE(seconds, before);
  EXPECT_EQ(folder.substr(folder.find('-')), "-Old - stale- files-");
  EXPECT_EQ(read_file(stashed), "old");
  EXPECT_FALSE(record(a.path));
  EXPECT_FALSE(record(stashed.string()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 0);
}

TEST_F(ExecutorTest, StashTitleWithNulStillNamesTheFolderItIsJournaledIn) {
  auto a = add_file("docs/old.txt", "old");
  auto s = suggestion("stash", {a});
  s.title = std::string("before\0after", 12);
  auto r = execute(s);
  ASSERT_TRUE(r.ok()) << r.error();
  const fs::path stashed = r->files[0].new_path;
  const std::string folder = stashed.parent_path().filename();
  EXPECT_EQ(folder.substr(folder.find('-')), "-before-after");
  EXPECT_EQ(read_file(stashed), "old");
}

TEST_F(ExecutorTest, StashWithoutDataFolderFails) {
  auto a = add_file("docs/old.txt");
  data_.reset();
  auto r = execute(suggestion("stash", {a}));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Could not resolve Pindor data folder: ")) << r.error();
  EXPECT_TRUE(fs::exists(a.path));
}

TEST_F(ExecutorTest, NothingMovedLeavesNoEntry) {
  auto gone = add_file("docs/gone.txt");
  fs::remove(gone.path);
  // Only regular files are moved: a folder and a FIFO listed in a suggestion are passed over.
  fs::create_directories(dir_ / "docs/folder");
  ASSERT_EQ(::mkfifo((dir_ / "docs/pipe").c_str(), 0600), 0);
  // A path holding a NUL names no file, though system calls would see the file before it.
  auto kept = add_file("docs/kept.txt", "kept");
  FileRecord folder = gone, pipe = gone, cut = kept;
  folder.path = in_dir("docs/folder");
  pipe.path = in_dir("docs/pipe");
  cut.path = kept.path + std::string("\0.txt", 5);
  auto s = suggestion("rename", {gone, folder, pipe, cut});  // no name: never reached
  auto r = execute(s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No files were moved. They may have already been moved or removed.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM organization_actions"), 0);
  EXPECT_TRUE(fs::is_directory(dir_ / "docs/folder"));
  EXPECT_TRUE(fs::is_fifo(dir_ / "docs/pipe"));
  EXPECT_EQ(read_file(kept.path), "kept");
}

// A revision group's suggested folder is the folder its files already lie in; "Move" renamed
// each file to "name (1)" beside itself, journaled as a move, and the card came back with the
// renamed files. A file whose target folder is its own folder (however the folder is written,
// or reached through a link) is passed over like a file that is gone.
TEST_F(ExecutorTest, MoveOfARevisionGroupIntoItsOwnFolderRenamedItsFiles) {
  auto final_version = add_file("2026/budget-2026 final.xlsx", "new");
  auto older = add_file("2026/budget-2026.xlsx", "old");
  fs::create_directory_symlink(dir_ / "2026", dir_ / "this-year");
  const std::vector<std::string> folders = {
      in_dir("2026"),
      in_dir("2026") + "/",
      in_dir("2026") + "//.",
      in_dir("x/../2026"),
      in_dir("this-year"),
      ".",
      "./",
  };
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder);
    auto s = suggestion("move", {final_version, older});
    s.suggested_folder = folder;
    auto r = execute(s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No files were moved. They may have already been moved or removed.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM organization_actions"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM organization_action_files"), 0);
    EXPECT_EQ(names_in(dir_ / "2026"),
              (std::vector<std::string>{"budget-2026 final.xlsx", "budget-2026.xlsx"}));
    EXPECT_TRUE(record(final_version.path));
    EXPECT_FALSE(fs::exists(dir_ / "x"));
  }

  // With another folder the files move; a file already in that folder stays out of the entry.
  auto elsewhere = add_file("archive/notes.txt", "notes");
  auto s = suggestion("move", {final_version, elsewhere, older});
  s.suggested_folder = in_dir("archive");
  auto r = execute(s);
  ASSERT_TRUE(r.ok()) << r.error();
  const std::vector<OrganizationActionFile> expected = {
      {final_version.path, in_dir("archive/budget-2026 final.xlsx")},
      {older.path, in_dir("archive/budget-2026.xlsx")}};
  EXPECT_EQ(r->files, expected);
  EXPECT_EQ(read_file(dir_ / "archive/notes.txt"), "notes");
  EXPECT_FALSE(fs::exists(dir_ / "archive/notes (1).txt"));
}

// A rename whose new name is the file's own renamed "budget-2026 final.xlsx" to
// "budget-2026 final (1).xlsx" and journaled it. Such a file is passed over like a file that
// is gone: the name as it is, once cleaned, or a spelling the volume takes for the same entry.
// A name the volume keeps apart (another case where case counts, another Unicode form where
// forms count, another hard link of the file) is a real rename.
TEST_F(ExecutorTest, RenameToTheFilesOwnNameRenamedItToANumberedName) {
  const std::string nfc = "R\u00e9sum\u00e9.txt";
  const std::string nfd = "Re\u0301sume\u0301.txt";
  const struct {
    const char* label;
    std::string current;
    std::string wanted;
    std::optional<std::string> renamed_to;  // none: passed over
  } cases[] = {
      {"its own name", "budget-2026 final.xlsx", "budget-2026 final.xlsx", std::nullopt},
      {"with blanks around it", "budget-2026 final.xlsx", "  budget-2026 final.xlsx\u3000",
       std::nullopt},
      {"a character that cleans to its own", "Q1-Q2.txt", "Q1/Q2.txt", std::nullopt},
      {"another case where case counts", "Budget.xlsx", "budget.xlsx", "budget.xlsx"},
      {"another Unicode form where forms count", nfd, nfc, nfc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dir_ / "own");
    auto file = add_file("own/" + c.current, "budget");
    auto s = suggestion("rename", {file});
    s.suggested_name = c.wanted;
    auto r = execute(s);
    if (!c.renamed_to) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "No files were moved. They may have already been moved or removed.");
      EXPECT_EQ(names_in(dir_ / "own"), std::vector<std::string>{c.current});
      EXPECT_TRUE(record(file.path));
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      ASSERT_EQ(r->files.size(), 1u);
      EXPECT_EQ(r->files[0].new_path, in_dir("own/" + *c.renamed_to));
      EXPECT_EQ(names_in(dir_ / "own"), std::vector<std::string>{*c.renamed_to});
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM organization_actions"), 2);

  // Of two files renamed to the first one's name, only the second moves; another hard link of
  // the file under the new name is another entry, so the file gets the numbered name.
  fs::remove_all(dir_ / "own");
  auto first = add_file("own/notes.txt", "1");
  auto second = add_file("own/draft.txt", "2");
  fs::create_hard_link(dir_ / "own/draft.txt", dir_ / "own/plan.txt");
  auto both = suggestion("rename", {first, second});
  both.suggested_name = "notes.txt";
  auto r = execute(both);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->files,
            (std::vector<OrganizationActionFile>{{second.path, in_dir("own/notes (1).txt")}}));
  auto linked =
      suggestion("rename", {index_path(dir_ / "own/notes (1).txt", dir_.path().string())});
  linked.suggested_name = "plan.txt";
  r = execute(linked);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->files.at(0).new_path, in_dir("own/plan (1).txt"));
}

// A volume that ignores case answers a lookup of "budget.xlsx" with "Budget.xlsx": with the
// same inode where the kernel serves the volume, with a node number of its own through FUSE.
// Either way the file is passed over, not renamed to "budget (1).xlsx".
TEST_F(ExecutorTest, CaseOnlyRenameOnAVolumeThatIgnoresCaseRenamedToANumberedName) {
  auto file = add_file("own/Budget.xlsx", "budget");
  for (const bool own_node_numbers : {false, true}) {
    SCOPED_TRACE(own_node_numbers ? "node numbers per name" : "inode numbers per file");
    FaultyOperations ops;
    ops.lookup = [&](const fs::path& path, int* err) {
      const bool folded = path.filename() == "budget.xlsx";
      auto m = platform::read_metadata(folded ? fs::path(file.path) : path,
                                       platform::FollowLinks::kNo, err);
      if (m && folded && own_node_numbers) m->inode += 1000;
      return m;
    };
    auto s = suggestion("rename", {file});
    s.suggested_name = "budget.xlsx";
    auto r = execute(s, ops);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No files were moved. They may have already been moved or removed.");
    EXPECT_EQ(names_in(dir_ / "own"), std::vector<std::string>{"Budget.xlsx"});

    // Another file that the lookup finds under that name is another entry all the same.
    s.suggested_name = "budget.XLSX";
    ops.lookup = [&](const fs::path& path, int* err) {
      const bool folded = path.filename() == "budget.XLSX";
      return platform::read_metadata(folded ? dir_ / "other.xlsx" : path,
                                     platform::FollowLinks::kNo, err);
    };
    write_file(dir_ / "other.xlsx", "budgets");
    r = execute(s, ops);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->files.at(0).new_path, in_dir("own/budget (1).XLSX"));
    fs::rename(dir_ / "own/budget (1).XLSX", file.path);
    index_path(file.path, dir_.path().string());
  }
}

// FAT and exFAT through FUSE refuse RENAME_NOREPLACE (EINVAL) and hard links (EPERM): every
// rename within the volume, move onto it and stash from it failed with "Operation not
// permitted". The name is now claimed with an empty file first and the file renamed over the
// claim; a name that another file takes meanwhile, before or after the claim, is never
// replaced and the file takes the next free name.
TEST_F(ExecutorTest, EveryMoveOnAVolumeWithoutNoReplaceRenameOrHardLinksFailed) {
  testing::ScratchMount other(dir_ / "volume");
  FaultyOperations ops;
  ops.calls = testing::without_hard_links();
  if (!other.mounted()) {
    // The copy's temporary is renamed into place on the volume; the file itself reports EXDEV.
    ops.rename = [&](const fs::path& from, const fs::path& to, int* err) {
      if (to.parent_path() == other.path() && !from.filename().string().starts_with(".pindor"))
        return refuse(EXDEV, err);
      return ops.base_rename(from, to, err);
    };
  }
  auto renamed = add_file("docs/report.txt", "report");
  auto moved = add_file("docs/plan.txt", "plan");
  auto stashed = add_file("docs/old.txt", "old");
  auto across = add_file("docs/notes.txt", "notes");

  auto rename = suggestion("rename", {renamed});
  rename.suggested_name = "final.txt";
  auto move = suggestion("move", {moved});
  move.suggested_folder = in_dir("archive");
  auto stash = suggestion("stash", {stashed});
  auto onto = suggestion("move", {across});
  onto.suggested_folder = other.path().string();
  for (const auto* s : {&rename, &move, &stash, &onto}) {
    auto r = execute(*s, ops);
    ASSERT_TRUE(r.ok()) << s->action << ": " << r.error();
    ASSERT_EQ(r->files.size(), 1u);
    EXPECT_FALSE(fs::exists(r->files[0].original_path));
  }
  EXPECT_EQ(read_file(dir_ / "docs/final.txt"), "report");
  EXPECT_EQ(read_file(dir_ / "archive/plan.txt"), "plan");
  EXPECT_EQ(read_file(other.path() / "notes.txt"), "notes");
  EXPECT_EQ(names_in(other.path()), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(names_in(dir_ / "docs"), std::vector<std::string>{"final.txt"});

  // Taken just before the claim, then taken over right after it.
  for (const bool after_claim : {false, true}) {
    SCOPED_TRACE(after_claim ? "after the claim" : "before the claim");
    fs::remove_all(dir_ / "target");
    auto mine = add_file("docs/a.txt", "mine");
    bool intruded = false;
    ops.calls->create_exclusive = [&](int folder, const char* name) {
      const fs::path to = testing::path_at(folder, name);
      if (!after_claim && !intruded) write_file(to, "theirs");
      const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (after_claim && !intruded) {
        write_file(dir_ / "theirs.tmp", "theirs");
        fs::rename(dir_ / "theirs.tmp", to);
      }
      intruded = true;
      return fd;
    };
    auto s = suggestion("move", {mine});
    s.suggested_folder = in_dir("target");
    auto r = execute(s, ops);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->files.at(0).new_path, in_dir("target/a (1).txt"));
    EXPECT_EQ(read_file(dir_ / "target/a.txt"), "theirs");
    EXPECT_EQ(read_file(dir_ / "target/a (1).txt"), "mine");
    EXPECT_EQ(names_in(dir_ / "target"), (std::vector<std::string>{"a (1).txt", "a.txt"}));
  }
}

TEST_F(ExecutorTest, MissingInstructionsLeaveAnEntryWithoutFiles) {
  auto a = add_file("docs/a.txt");
  const struct {
    const char* action;
    std::optional<std::string> name;
    std::optional<std::string> folder;
    const char* message;
  } cases[] = {
      {"move", std::nullopt, std::nullopt,
       "This move suggestion does not include a target folder."},
      {"move", std::nullopt, std::string(" \t"),
       "This move suggestion does not include a target folder."},
      // A NUL would cut the path short in every system call: the text is unusable.
      {"move", std::nullopt, std::string("/tmp\0/x", 7),
       "This move suggestion does not include a target folder."},
      {"rename", std::nullopt, std::nullopt, "This rename suggestion does not include a new name."},
      {"rename", std::string("  "), std::nullopt,
       "This rename suggestion does not include a new name."},
      {"rename", std::string("new\0.txt", 8), std::nullopt,
       "This rename suggestion does not include a new name."},
  };
  int64_t entries = 0;
  for (const auto& c : cases) {
    auto s = suggestion(c.action, {a});
    s.suggested_name = c.name;
    s.suggested_folder = c.folder;
    auto r = execute(s);
    ASSERT_FALSE(r.ok()) << c.action;
    EXPECT_EQ(r.error(), c.message) << c.action;
    EXPECT_EQ(count("SELECT COUNT(*) FROM organization_actions"), ++entries);
    EXPECT_TRUE(fs::exists(a.path));
  }
  EXPECT_TRUE(journal_files().empty());
  EXPECT_EQ(execute(suggestion("move", {})).error(), "This suggestion does not include any files.");
}

TEST_F(ExecutorTest, JournalRowThatCannotBeWrittenLeavesTheFileInPlace) {
  auto a = add_file("docs/a.txt", "alpha");
  {
    auto g = guard();
    ASSERT_TRUE(g->exec("CREATE TRIGGER refuse_journal BEFORE INSERT ON organization_action_files "
                        "BEGIN SELECT RAISE(ABORT, 'journal refused'); END")
                    .ok());
  }
  auto s = suggestion("move", {a});
  s.suggested_folder = in_dir("target");
  FaultyOperations ops;
  auto r = execute(s, ops);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "journal refused");
  EXPECT_EQ(ops.renames, 0);  // the row comes first, so nothing moved
  EXPECT_EQ(read_file(a.path), "alpha");
  EXPECT_TRUE(fs::is_empty(dir_ / "target"));
  EXPECT_TRUE(record(a.path));
}

TEST_F(ExecutorTest, OrphanedMoveRowIsWrittenBeforeTheMoveAndCorrectedOrDropped) {
  auto a = add_file("docs/a.txt", "alpha");
  auto b = add_file("docs/b.txt", "beta");
  auto s = suggestion("move", {a, b});
  s.suggested_folder = in_dir("target");
  FaultyOperations ops;
  std::vector<std::vector<OrganizationActionFile>> rows_at_move;
  ops.rename = [&](const fs::path& from, const fs::path& to, int* err) {
    rows_at_move.push_back(journal_files());
    if (from == fs::path(a.path) && to == dir_ / "target/a.txt") {
      write_file(to, "theirs");  // the planned place is taken just before the move
    }
    if (from == fs::path(b.path)) return refuse(EACCES, err);
    return ops.base_rename(from, to, err);
  };
  auto r = execute(s, ops);
  ASSERT_FALSE(r.ok());
  ASSERT_EQ(rows_at_move.size(), 3u);
  // Each move finds its row already written, naming the place being tried.
  EXPECT_EQ(rows_at_move[0],
            (std::vector<OrganizationActionFile>{{a.path, in_dir("target/a.txt")}}));
  EXPECT_EQ(rows_at_move[1],
            (std::vector<OrganizationActionFile>{{a.path, in_dir("target/a (1).txt")}}));
  EXPECT_EQ(rows_at_move[2].size(), 2u);
  // The refused move's row is gone again; the taken name's file is someone else's.
  EXPECT_EQ(journal_files(),
            (std::vector<OrganizationActionFile>{{a.path, in_dir("target/a (1).txt")}}));
  EXPECT_EQ(read_file(dir_ / "target/a (1).txt"), "alpha");
  EXPECT_EQ(read_file(dir_ / "target/a.txt"), "theirs");
  EXPECT_EQ(read_file(b.path), "beta");
}

TEST_F(ExecutorTest, MoveAcrossFileSystemsIsJournaled) {
  testing::ScratchMount other(dir_ / "volume");
  auto a = add_file("docs/a.txt", "alpha");
  FaultyOperations ops;
  if (!other.mounted()) {
    ops.rename = [&](const fs::path& from, const fs::path& to, int* err) {
      if (from == fs::path(a.path)) return refuse(EXDEV, err);
      return ops.base_rename(from, to, err);
    };
  }
  auto s = suggestion("move", {a});
  s.suggested_folder = other.path().string();
  auto r = execute(s, ops);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(ops.copies, 1);
  EXPECT_EQ(read_file(other.path() / "a.txt"), "alpha");
  EXPECT_FALSE(fs::exists(a.path));
  EXPECT_EQ(journal_files().size(), 1u);
}

TEST_F(ExecutorTest, ReadOnlyTargetFolderEndsTheRunKeepingEarlierMoves) {
  testing::ScratchMount read_only(dir_ / "ro", /*read_only=*/true);
  if (!read_only.mounted()) GTEST_SKIP() << "cannot mount a read-only folder here";
  auto a = add_file("docs/a.txt", "alpha");
  auto b = add_file("docs/b.txt", "beta");
  auto first = suggestion("move", {a});
  first.suggested_folder = in_dir("fine");
  ASSERT_TRUE(execute(first).ok());

  auto s = suggestion("move", {b});
  s.suggested_folder = read_only.path().string();
  auto r = execute(s);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("Read-only file system"), std::string::npos) << r.error();
  EXPECT_EQ(read_file(b.path), "beta");
  EXPECT_EQ(count("SELECT COUNT(*) FROM organization_actions"), 2);
  EXPECT_EQ(journal_files().size(), 1u);
}

// A stash onto another volume held the shared connection's lock for the whole copy, and so did
// its undo: a 2 GiB file kept every command of the window waiting for seconds. The copy, its
// hash and the removal of the moved file's source are now made without the lock, which is
// taken only to journal and to place the file; so are whatever the start-up settling reads or
// removes.
TEST_F(ExecutorTest, LongCopyAcrossVolumesKeptEveryOtherCommandWaiting) {
  testing::ScratchMount other(dir_ / "data");
  auto a = add_file("docs/a.bin", std::string(300000, 'a'), 1'600'000'000);
  auto b = add_file("docs/b.bin", std::string(200000, 'b'), 1'600'000'000);
  testing::LockWatch watch(*shared_);
  FaultyOperations across;
  if (!other.mounted()) {
    // No second volume here: the renames of the files themselves report what one would.
    across.rename = [&](const fs::path& from, const fs::path& to, int* err) {
      if (from.filename().string().starts_with(".pindor-move-")) {
        return across.base_rename(from, to, err);
      }
      return refuse(EXDEV, err);
    };
  }
  struct Watched : FaultyOperations {
    explicit Watched(testing::LockWatch& watch, FaultyOperations& across)
        : watch(watch), across(across) {}
    Status rename_no_replace(const fs::path& from, const fs::path& to, int* err) override {
      return across.rename_no_replace(from, to, err);
    }
    Status copy_file_exclusive(const fs::path& from, const fs::path& to,
                               platform::FollowLinks follow, platform::FileHash* hash) override {
      ++copies;
      return watch.copy_file_exclusive(from, to, follow, hash);
    }
    std::optional<platform::FileHash> content_hash(const fs::path& path) override {
      return watch.content_hash(path);
    }
    bool same_contents(const fs::path& x, const fs::path& y) override {
      return watch.same_contents(x, y);
    }
    Status remove_file(const fs::path& path) override { return watch.remove_file(path); }
    testing::LockWatch& watch;
    FaultyOperations& across;
  } ops(watch, across);

  auto stashed = execute(suggestion("stash", {a, b}), ops);
  ASSERT_TRUE(stashed.ok()) << stashed.error();
  ASSERT_EQ(stashed->files.size(), 2u);
  EXPECT_EQ(ops.copies, 2);
  EXPECT_FALSE(fs::exists(a.path));
  EXPECT_EQ(read_file(stashed->files[1].new_path), std::string(200000, 'b'));

  auto undone = revert_organization_action(stashed->id, *shared_, ops);
  ASSERT_TRUE(undone.ok()) << undone.error();
  EXPECT_EQ(ops.copies, 4);
  EXPECT_EQ(read_file(a.path), std::string(300000, 'a'));
  EXPECT_EQ(read_file(b.path), std::string(200000, 'b'));
  EXPECT_FALSE(fs::exists(stashed->files[0].new_path));
  EXPECT_GE(watch.steps, 8);  // each copy and each removal of a moved file
  EXPECT_TRUE(watch.under_lock.empty()) << watch.under_lock.front();
}

// A file written while it was being copied onto another volume is copied again, twice at most;
// one that keeps changing stays where it is, and the command fails naming it. A file moved away
// meanwhile (the same stash sent twice) is passed over. Nothing is left at the destination.
TEST_F(ExecutorTest, FileChangedWhileItWasCopiedAcrossVolumesIsCopiedAgainThenLeftInPlace) {
  const struct {
    const char* name;
    int changes;  // how many copies see the file change under them
    bool moved_away;
    const char* outcome;  // the message, or "" for a move
    int copies;
  } cases[] = {
      {"written during the first copy", 1, false, "", 2},
      {"written during the first two copies", 2, false, "", 3},
      {"written during every copy", 100, false,
       " changed while it was being moved; it was left in place", 3},
      {"moved away during the copy", 1, true,
       "No files were moved. They may have already been moved or removed.", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "docs");
    fs::remove_all(dir_ / "target");
    clear_journal();
    auto a = add_file("docs/a.txt", "first", 1'600'000'000);
    FaultyOperations ops;
    ops.rename = [&](const fs::path& from, const fs::path& to, int* err) {
      if (from == fs::path(a.path)) return refuse(EXDEV, err);
      return ops.base_rename(from, to, err);
    };
    int seen = 0;
    ops.copy = [&](const fs::path& from, const fs::path& to) {
      auto copied =
          ops.FileOperations::copy_file_exclusive(from, to, platform::FollowLinks::kNo, nullptr);
      if (seen++ < c.changes) {
        if (c.moved_away) {
          fs::rename(from, dir_ / "docs/elsewhere.txt");
        } else {
          write_file(from, "written " + std::to_string(seen));
        }
      }
      return copied;
    };
    auto s = suggestion("move", {a});
    s.suggested_folder = in_dir("target");
    auto r = execute(s, ops);
    EXPECT_EQ(ops.copies, c.copies);
    if (std::string(c.outcome).empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(read_file(dir_ / "target/a.txt"), "written " + std::to_string(c.changes));
      EXPECT_FALSE(fs::exists(a.path));
      EXPECT_EQ(journal_files().size(), 1u);
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.moved_away ? std::string(c.outcome) : a.path + c.outcome);
    EXPECT_TRUE(names_in(dir_ / "target").empty());
    EXPECT_TRUE(journal_files().empty());
    if (!c.moved_away) {
      EXPECT_EQ(read_file(a.path), "written 3");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM organization_move_records"), 0);
  }
}

// Two files of one 255-byte name stashed together: the second took the name with " (1)", which
// no volume takes, so it failed with "File name too long" (EPERM onto FAT) after the first was
// moved, and the reply was an error. So did one such file moved where its name is taken. The
// numbered name's stem is now shortened to fit, between two characters, the extension kept.
TEST_F(ExecutorTest, TwoFilesOfOneLongestNameInOneActionFailedPartWay) {
  const struct {
    const char* name;
    std::string file_name;
    std::string second;
  } cases[] = {
      {"ASCII", std::string(251, 'n') + ".txt", std::string(247, 'n') + " (1).txt"},
      {"two-byte characters",
       [] {
         std::string name;
         for (int i = 0; i < 125; ++i) name += "\xc3\xbc";  // u with diaeresis
         return name + ".txt";
       }(),
       [] {
         std::string name;
         for (int i = 0; i < 123; ++i) name += "\xc3\xbc";
         return name + " (1).txt";
       }()},
      {"no extension", std::string(255, 'r'), std::string(251, 'r') + " (1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "one");
    fs::remove_all(dir_ / "two");
    fs::remove_all(dir_ / "target");
    auto first = add_file("one/" + c.file_name, "first");
    auto second = add_file("two/" + c.file_name, "second");
    auto s = suggestion("move", {first, second});
    s.suggested_folder = in_dir("target");
    auto r = execute(s);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->files.size(), 2u);
    EXPECT_EQ(r->files[1].new_path, in_dir("target/" + c.second));
    EXPECT_EQ(read_file(dir_ / "target" / c.second), "second");
    EXPECT_LE(c.second.size(), 255u);
  }
  // One such file where its name is taken.
  fs::remove_all(dir_ / "target");
  write_file(dir_ / "target" / cases[0].file_name, "taken");
  auto third = add_file("three/" + cases[0].file_name, "third");
  auto s = suggestion("move", {third});
  s.suggested_folder = in_dir("target");
  auto r = execute(s);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->files.at(0).new_path, in_dir("target/" + cases[0].second));
}

}  // namespace
}  // namespace pindor
