#include "platform/same_entry.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace pindor::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// A volume that ignores case: a lookup of any spelling of "Budget.xlsx" finds that file, with
// its own inode where the kernel serves the volume, with a node number per name through FUSE.
class CaseBlindOperations : public FileOperations {
 public:
  CaseBlindOperations(fs::path folder, bool node_per_name)
      : folder_(std::move(folder)), node_per_name_(node_per_name) {}
  Result<FileMetadata> metadata(const fs::path& path, FollowLinks follow, int* err) override {
    const bool folded = path.parent_path() == folder_ &&
                        (path.filename() == "BUDGET.xlsx" || path.filename() == "BUDGET.XLSX");
    auto m = FileOperations::metadata(folded ? folder_ / "Budget.xlsx" : path, follow, err);
    if (m && folded && node_per_name_) m->inode += 1000;
    return m;
  }

 private:
  fs::path folder_;
  bool node_per_name_;
};

TEST(NamesSameEntry, OnlyTheNameItselfOrASpellingTheVolumeTakesForIt) {
  TempDir dir;
  write_file(dir / "Budget.xlsx", "budget");
  write_file(dir / "budget.xlsx", "another file");
  fs::create_hard_link(dir / "Budget.xlsx", dir / "Link.xlsx");
  const fs::path file = dir / "Budget.xlsx";
  EXPECT_TRUE(names_same_entry(file, dir / "Budget.xlsx"));
  EXPECT_FALSE(names_same_entry(file, dir / "BUDGET.xlsx"));  // nothing there: a real rename
  EXPECT_FALSE(names_same_entry(file, dir / "budget.xlsx"));  // another file
  EXPECT_FALSE(names_same_entry(file, dir / "Link.xlsx"));    // another hard link of it

  for (const bool node_per_name : {false, true}) {
    SCOPED_TRACE(node_per_name ? "node number per name" : "inode per file");
    CaseBlindOperations blind(dir.path(), node_per_name);
    EXPECT_TRUE(names_same_entry(file, dir / "BUDGET.xlsx", blind));
    EXPECT_TRUE(names_same_entry(file, dir / "BUDGET.XLSX", blind));
    // Listed under exactly that name: another entry, however the lookup answers.
    EXPECT_FALSE(names_same_entry(file, dir / "budget.xlsx", blind));
  }
}

}  // namespace
}  // namespace pindor::platform
