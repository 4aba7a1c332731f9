// What a POSIX shell makes of a command line: the words it reads, through printf in place of
// running them, for tests of commands shown to the user to paste.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/program_runner.h"
#include "testing/temp_dir.h"

namespace pindor::update::testing {

// The words /bin/sh reads from `command_line`, none of which runs.
inline std::vector<std::string> shell_words(const std::string& command_line) {
  const pindor::testing::TempDir dir;
  auto ran = platform::run_program(
      {"/bin/sh", "-c", "printf '%s\\0' " + command_line + " >\"$0\"", (dir / "words").string()},
      "");
  EXPECT_TRUE(ran.ok() && ran->exit_code == 0) << command_line;
  const std::string text = pindor::testing::read_file(dir / "words");
  std::vector<std::string> words;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\0', at);
    words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

}  // namespace pindor::update::testing
