/*
 * Checks that KnownFiles, grown well past its reserve, finds each of 5000 paths with its size and
 * optional time, keeps a repeated path's first values, and lists only rows left unseen.
 */
#include "index/known_files.h"

#include <gtest/gtest.h>

#include <set>

namespace pindor {
namespace {

TEST(KnownFilesTest, FindsEveryRowAndListsTheUnseen) {
  KnownFiles known;
  known.reserve(10);  // far too small: the table grows
  for (int i = 0; i < 5000; ++i) {
    // Every third row (0, 3, 6, ...) gets no modification time; its size is twice its index, so f7
    // holds 14.
    known.add("/r/f" + std::to_string(i), i % 3 == 0 ? std::nullopt : std::optional<int64_t>(i),
              i * 2);
  }
  known.add("/r/f1", 999, 999);  // a repeated path keeps its first values
  ASSERT_EQ(known.size(), 5000u);
  for (int i = 0; i < 5000; ++i) {
    auto* file = known.find("/r/f" + std::to_string(i));
    ASSERT_NE(file, nullptr) << i;
    EXPECT_EQ(file->size_bytes, i * 2) << i;
    EXPECT_EQ(file->modified_at.has_value(), i % 3 != 0) << i;
    if (i != 7) file->seen = true;
  }
  EXPECT_EQ(known.find("/r/f"), nullptr);
  EXPECT_EQ(known.find("/r/f50000"), nullptr);
  std::set<std::string> unseen;
  known.for_each_unseen([&](std::string_view p) { unseen.insert(std::string(p)); });
  EXPECT_EQ(unseen, std::set<std::string>{"/r/f7"});
  KnownFiles empty;
  EXPECT_EQ(empty.find("/x"), nullptr);
}

}  // namespace
}  // namespace pindor
