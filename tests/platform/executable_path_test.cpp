/*
 * Checks that executable_path returns the absolute path of the running test binary, named
 * test_platform.
 */
#include "platform/executable_path.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pindor::platform {
namespace {

TEST(ExecutablePathTest, AnswersTheRunningExecutablesPath) {
  auto path = executable_path();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(std::filesystem::path(*path).filename(), "test_platform");
  EXPECT_TRUE(std::filesystem::path(*path).is_absolute());
}

}  // namespace
}  // namespace pindor::platform
