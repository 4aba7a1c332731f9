#include "update/shell_word.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/shell_words.h"

namespace pindor::update {
namespace {

// "sudo rm -rf '{path}'" put the path in single quotes without escaping a quote in it: a
// folder named "x' /etc '" gave three words to remove, /etc among them.
TEST(ShellWordTest, AShellReadsEveryTextBackAsOneWordAndRunsNothingOfIt) {
  const std::vector<std::string> texts = {
      "",          "plain",    "a b",   "/home/u/x' /etc '/Apps/.pindor-update-Ab12Cd",
      "it's",      "'",        "''",    "a\nb",
      "$HOME",     "`id`",     "$(id)", "a;rm -rf x",
      "back\\sl",  "\"dq\"",   "*",     "-rf",
      "tab\there", "caf\u00e9"};
  for (const auto& text : texts) {
    EXPECT_EQ(testing::shell_words(shell_word(text)), std::vector<std::string>{text})
        << shell_word(text);
  }
  // Beside other words, it stays one.
  EXPECT_EQ(testing::shell_words("rm -rf " + shell_word("x' /etc '")),
            (std::vector<std::string>{"rm", "-rf", "x' /etc '"}));
}

}  // namespace
}  // namespace pindor::update
