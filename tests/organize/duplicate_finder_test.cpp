/*
 * Tests duplicates::find, which reads the index at db_path_ and returns groups of files with
 * identical contents, and also tests its hash helpers. Files are written in a temp folder that is
 * a scan root and indexed by the fixture. Tests then change files on disk or rows in the database
 * and check which groups come back, with their order, wasted bytes and ids. The expectations show
 * files narrowed by a sample hash of head and tail, then by a hash of the whole contents, with
 * split_by keeping only buckets of two or more. The Blake3 hashes are checked against the b3sum
 * tool.
 */
#include "organize/duplicate_finder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <thread>

#include "organize_fixture.h"

namespace pindor {
namespace {

namespace fs = std::filesystem;
using duplicates::DuplicateGroup;
using testing::write_file;

// The generator is seeded, so the same size and seed always give the same bytes. That is how tests
// make identical copies. Each 32-bit output is truncated to one char.
std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

class DuplicatesTest : public testing::OrganizeFixture {
 protected:
  // The files are recorded under the temp folder, a scan root.
  void SetUp() override {
    OrganizeFixture::SetUp();
    add_scan_root(dir_.path().string());
  }

  FileRecord file(const std::string& name, const std::string& contents, long long mtime) {
    return add_file(name, contents, mtime);
  }

  // On an error the failure is recorded and an empty list returned, so the test's later checks
  // still run.
  std::vector<DuplicateGroup> find(uint64_t limit = 50) {
    auto r = duplicates::find(db_path_, limit);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : std::vector<DuplicateGroup>{};
  }

  std::string in_dir(const std::string& relative) const { return (dir_ / relative).string(); }
};

// The expected wasted bytes are the size times the copies beyond one: 100000 × 2 = 200000. Files
// come newest first: b at 3000, c at 2000, a at 1000. The id joins the size with the id of the
// first file.
TEST_F(DuplicatesTest, IdenticalFilesGroupNewestFirstAndALastByteSeparates) {
  const std::string data = random_bytes(100000, 1);
  std::string other = data;
  // The change sits past the first 65536 bytes, the whole sample for a file under 128 KiB. So d
  // passes the sample stage, and only the content hash tells it apart.
  other.back() ^= 1;
  auto a = file("a.bin", data, 1000);
  auto b = file("b.bin", data, 3000);
  auto c = file("c.bin", data, 2000);
  file("d.bin", other, 4000);
  // These two 20000-byte files are identical yet form no group, so a pair this small is left out
  // of the search.
  file("small1.bin", random_bytes(20000, 2), 1);
  file("small2.bin", random_bytes(20000, 2), 1);
  auto groups = find();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].size_bytes, 100000);
  EXPECT_EQ(groups[0].wasted_bytes, 200000);
  EXPECT_EQ(testing::paths_of(groups[0].files), (std::vector<std::string>{b.path, c.path, a.path}));
  EXPECT_EQ(groups[0].id, "dup-100000-" + std::to_string(b.id));
  // The JSON of a group has four keys, with id first.
  const OrderedJson j = duplicates::to_json(groups[0]);
  EXPECT_EQ(j.begin().key(), "id");
  EXPECT_EQ(j.size(), 4u);
  EXPECT_EQ(j["files"][0]["path"], b.path);
}

TEST_F(DuplicatesTest, SameSamplesDifferentMiddleAreSeparatedByContent) {
  std::string x = random_bytes(200000, 3);
  std::string y = x;
  // At 200000 bytes the sample covers bytes 0 to 65535 and 134464 to 199999. Byte 100000 lies
  // between them, so only the content hash separates y from x.
  y[100000] ^= 1;
  file("x.bin", x, 1);
  file("y.bin", y, 1);
  file("x2.bin", x, 1);
  auto groups = find();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(testing::paths_of(groups[0].files),
            (std::vector<std::string>{in_dir("x.bin"), in_dir("x2.bin")}));
}

TEST_F(DuplicatesTest, VanishedOrGrownCopiesDropOut) {
  const std::string data = random_bytes(40000, 4);
  file("a.bin", data, 1);
  file("b.bin", data, 1);
  file("c.bin", data, 1);
  // The row for a.bin stays indexed, but the missing file drops out and its group of three becomes
  // two.
  fs::remove(dir_ / "a.bin");
  auto groups = find();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].files.size(), 2u);
  // b now holds 40004 bytes against a recorded 40000, so it no longer matches. c is then alone,
  // and no group is left.
  write_file(dir_ / "b.bin", data + "more");
  EXPECT_TRUE(find().empty());
}

TEST_F(DuplicatesTest, UndatedCopiesLastAndEqualTimesByPath) {
  const std::string data = random_bytes(70000, 5);
  auto z = file("z.bin", data, 50);
  auto m = file("m.bin", data, 50);
  auto u = file("u.bin", data, 90);
  {
    auto g = guard();
    // u is the newest by its original time. With the time cleared, it must sort after the dated
    // copies, while m and z, at equal times, go in path order.
    ASSERT_TRUE(g->exec("UPDATE files SET modified_at = NULL WHERE name = 'u.bin'").ok());
  }
  auto groups = find();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(testing::paths_of(groups[0].files), (std::vector<std::string>{m.path, z.path, u.path}));
}

TEST_F(DuplicatesTest, RankedByWasteAndCut) {
  // Five pairs of 33000 to 37000 bytes. Each pair wastes one copy, so its waste equals its size.
  for (int g = 0; g < 5; ++g) {
    const std::string data = random_bytes(33000 + g * 1000, 10 + g);
    for (int copy = 0; copy < 2; ++copy) {
      file("g" + std::to_string(g) + "_" + std::to_string(copy), data, 1);
    }
  }
  auto all = find();
  ASSERT_EQ(all.size(), 5u);
  for (size_t i = 1; i < all.size(); ++i) EXPECT_GE(all[i - 1].wasted_bytes, all[i].wasted_bytes);
  auto one = find(1);
  ASSERT_EQ(one.size(), 1u);
  // A limit of 1 keeps the group with the most waste, the 37000-byte pair, and a limit of 0 keeps
  // none.
  EXPECT_EQ(one[0].size_bytes, 37000);
  EXPECT_TRUE(find(0).empty());
}

TEST_F(DuplicatesTest, HardLinksAreOneFileNotCopies) {
  const std::string data = random_bytes(50000, 6);
  auto a = file("a.bin", data, 300);
  // Both names are indexed, yet they share one inode, so together they free nothing.
  fs::create_hard_link(dir_ / "a.bin", dir_ / "a-link.bin");
  auto link = index_path(dir_ / "a-link.bin", dir_.path().string());
  EXPECT_TRUE(find().empty()) << "two names of one file freed nothing";

  auto b = file("b.bin", data, 100);
  auto groups = find();
  ASSERT_EQ(groups.size(), 1u);
  // Only one copy is wasted, because the two names of the inode count once.
  EXPECT_EQ(groups[0].wasted_bytes, 50000);
  // Both names of the inode share its time; the first in path order stands for it.
  EXPECT_EQ(testing::paths_of(groups[0].files), (std::vector<std::string>{link.path, b.path}));
  (void)a;
}

// The copies left of a removed folder (its removal still under way, or cut short) made groups
// of their own and joined others. Only the rows that reads show count now, and a copy that the
// remaining root records is listed under that root.
TEST_F(DuplicatesTest, CopiesLeftOfAFolderNoLongerARootAreLeftOut) {
  // kept and covered share data. The two .hid copies share other, and one more copy of data lies
  // under node_modules. Only covered and kept come back, covered first by its later time, with the
  // wasted bytes of one copy. It is listed under the temp root, not its own recorded subfolder.
  const std::string data = random_bytes(60000, 8);
  const std::string other = random_bytes(70000, 9);
  auto kept = file("kept.bin", data, 100);
  add_file("node_modules/gone/copy.bin", data, 200, in_dir("node_modules/gone"));
  add_file(".hid/gone/copy.bin", other, 1, in_dir(".hid/gone"));
  add_file(".hid/gone/copy2.bin", other, 2, in_dir(".hid/gone"));
  auto covered = add_file("plain/gone/copy.bin", data, 300, in_dir("plain/gone"));
  auto groups = find();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(testing::paths_of(groups[0].files),
            (std::vector<std::string>{covered.path, kept.path}));
  EXPECT_EQ(groups[0].files[0].source_root, dir_.path().string());
  EXPECT_EQ(groups[0].wasted_bytes, 60000);
}

// p.bin is indexed as a regular 40000-byte file and then replaced by a FIFO. The search still
// ends, returning the other two copies.
TEST_F(DuplicatesTest, FifoAtAnIndexedPathDoesNotHangTheSearch) {
  const std::string data = random_bytes(40000, 7);
  file("a.bin", data, 1);
  file("b.bin", data, 1);
  file("p.bin", data, 1);
  fs::remove(dir_ / "p.bin");
  ASSERT_EQ(::mkfifo((dir_ / "p.bin").c_str(), 0600), 0);
  auto groups = find();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].files.size(), 2u);
  // Larger than one sample: the content stage opens the FIFO too when the sample matched.
  EXPECT_FALSE(duplicates::content_hash(in_dir("p.bin")));
  EXPECT_FALSE(duplicates::sample_hash(in_dir("p.bin"), 40000));
}

TEST_F(DuplicatesTest, DatabaseErrorWhileReadingRowsIsTheMessage) {
  {
    auto g = guard();
    // A view in place of the table whose third row fails while it is read.
    ASSERT_TRUE(g->exec("ALTER TABLE files RENAME TO real_files").ok());
    // The view feeds each row's source_root through it, and json('{') raises "malformed JSON" for
    // the row with id 3. The four inserted rows share the size 40000, so they are read together.
    ASSERT_TRUE(g->exec("CREATE VIEW files AS SELECT id, path, name, extension, size_bytes, "
                        "created_at, modified_at, indexed_at, CASE WHEN id = 3 THEN json('{') "
                        "ELSE source_root END AS source_root FROM real_files")
                    .ok());
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(g->exec("INSERT INTO real_files (path, name, extension, size_bytes, "
                          "indexed_at, source_root, search_tokens) VALUES ('/x/" +
                          std::to_string(i) + "', 'n', '', 40000, 1, '/', '')")
                      .ok());
    }
  }
  auto r = duplicates::find(db_path_, 50);
  ASSERT_FALSE(r.ok());
  // The SQLite error text is passed through as the message.
  EXPECT_NE(r.error().find("malformed JSON"), std::string::npos) << r.error();
}

// Six groups of three files, each of a distinct size, give the serial result. Four threads then
// run find on the same database path at once.
TEST_F(DuplicatesTest, SeveralSearchesAtOnceAgree) {
  for (int g = 0; g < 6; ++g) {
    const std::string data = random_bytes(150000 + g, 20 + g);
    for (int copy = 0; copy < 3; ++copy) {
      file("c" + std::to_string(g) + "_" + std::to_string(copy), data, copy);
    }
  }
  const auto expected = find();
  ASSERT_EQ(expected.size(), 6u);
  std::vector<std::vector<DuplicateGroup>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    // value_or({}) turns a failure into an empty list, which then fails the comparison with
    // expected.
    threads.emplace_back([&] { result = duplicates::find(db_path_, 50).value_or({}); });
  }
  for (auto& t : threads) t.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

// The key function gives no key for id 4, so it is dropped. Even ids map to hash 0, and ids 1 and
// 3 each get their own hash. Only ids 0 and 2 share a bucket, and they keep their input order.
TEST(SplitBy, KeepsGroupsOfTwoAndDropsRecordsWithoutKey) {
  std::vector<FileRecord> records(5);
  for (int i = 0; i < 5; ++i) records[i].id = i;
  auto groups =
      duplicates::split_by(records, [](const FileRecord& r) -> std::optional<duplicates::Hash> {
        if (r.id == 4) return std::nullopt;
        duplicates::Hash h{};
        h[0] = static_cast<uint8_t>(r.id % 2 == 0 ? 0 : r.id);  // 0, 2 share; 1, 3 alone
        return h;
      });
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].size(), 2u);
  EXPECT_EQ(groups[0][0].id, 0);
  EXPECT_EQ(groups[0][1].id, 2);
}

// Two lower-case hex digits per byte, the format b3sum prints.
std::string hex(const duplicates::Hash& h) {
  std::string out;
  for (uint8_t b : h) out += fmt::format("{:02x}", b);
  return out;
}

// Runs b3sum through popen on the single-quoted path and reads its first line. A non-zero exit or
// no line gives nullopt. The trailing newline and spaces are trimmed.
std::optional<std::string> b3sum(const fs::path& path) {
  const std::string command = "b3sum --no-names '" + path.string() + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  char line[128] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  if (::pclose(pipe) != 0 || !read) return std::nullopt;
  std::string out(line);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The sizes sit on and around the 1024-byte chunk size and the 65536 and 131072 sample bounds,
// where the head and tail of the sample meet.
TEST(Blake3, HashesMatchB3sumAroundChunkAndSampleBoundaries) {
  if (std::system("b3sum --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "b3sum not installed";
  testing::TempDir dir;
  const size_t sizes[] = {0,     1,     1023,   1024,   1025,   2047,   2048,   3073,   65535,
                          65536, 65537, 131071, 131072, 131073, 196608, 200001, 1048577};
  for (size_t size : sizes) {
    const fs::path path = dir / ("f" + std::to_string(size));
    const std::string data = random_bytes(size, static_cast<unsigned>(size));
    write_file(path, data);
    auto expected = b3sum(path);
    ASSERT_TRUE(expected) << size;
    auto content = duplicates::content_hash(path.string());
    ASSERT_TRUE(content) << size;
    EXPECT_EQ(hex(*content), *expected) << "content of " << size << " bytes";

    // The sample is the hash of the head, then the tail for files above 128 KiB.
    std::string sample = data.substr(0, 65536);
    // At 131072 bytes the sample is only the first 65536, not the whole file. At 131073 it is
    // bytes 0 to 65535 plus bytes 65537 to 131072.
    if (size > 131072) sample += data.substr(size - 65536);
    write_file(dir / "sample", sample);
    auto sampled = duplicates::sample_hash(path.string(), static_cast<int64_t>(size));
    ASSERT_TRUE(sampled) << size;
    EXPECT_EQ(hex(*sampled), *b3sum(dir / "sample")) << "sample of " << size << " bytes";
    // A size that does not match the file gives no sample hash.
    EXPECT_FALSE(duplicates::sample_hash(path.string(), static_cast<int64_t>(size) + 1)) << size;
  }
}

}  // namespace
}  // namespace pindor
