#include "ai/ai_config.h"

#include <gtest/gtest.h>

#include "ai_test_support.h"

namespace pindor {
namespace {

using AiConfigTest = testing::AiEnvTest;

TEST_F(AiConfigTest, HostedBaseAddressFromTheEnvironment) {
  struct Case {
    std::optional<std::string> base;  // none: unset
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"/", std::nullopt},
      {"///", std::nullopt},
      {" \t//  \n", std::nullopt},
      {"\xC2\xA0\xE3\x80\x80", std::nullopt},  // Unicode blanks only
      {"  https://ai.example/v1///  ", "https://ai.example/v1"},
      {"https://ai.example", "https://ai.example"},
  };
  for (const auto& c : cases) {
    if (c.base) {
      set("LUMICOR_API_BASE_URL", *c.base);
    } else {
      unset("LUMICOR_API_BASE_URL");
    }
    const auto config = lumicor_api_config();
    ASSERT_EQ(config.has_value(), c.expected.has_value()) << ::testing::PrintToString(c.base);
    if (config) {
      EXPECT_EQ(config->base_url, *c.expected) << ::testing::PrintToString(c.base);
    }
  }
}

// A build names no hosted address unless it is given one, so AI requests, which carry file
// names and folders, never go to a host nobody here chose: with LUMICOR_API_BASE_URL unset
// (or not UTF-8, which counts as unset) the hosted service is off and its token unread.
TEST_F(AiConfigTest, NoMadeUpServiceAddressWhenNoneIsConfigured) {
  if (!kDefaultLumicorApiBaseUrl.empty()) GTEST_SKIP() << "this build names a hosted address";
  set("LUMICOR_APP_TOKEN", "tok-1");
  EXPECT_FALSE(lumicor_api_config().has_value());
  set("LUMICOR_API_BASE_URL", "\xFF\xFE");
  EXPECT_FALSE(lumicor_api_config().has_value());
}

TEST_F(AiConfigTest, HostedTokenIsTrimmedAndBlankMeansNone) {
  set("LUMICOR_API_BASE_URL", "https://ai.example");
  struct Case {
    std::optional<std::string> token;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt}, {"", std::nullopt},     {"  \t ", std::nullopt},
      {"  tok-1  ", "tok-1"},       {"tok-2\r\n", "tok-2"},  // a line break at the end is trimmed
                                                             // white space
  };
  for (const auto& c : cases) {
    if (c.token) {
      set("LUMICOR_APP_TOKEN", *c.token);
    } else {
      unset("LUMICOR_APP_TOKEN");
    }
    const auto config = lumicor_api_config();
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->app_token, c.expected) << ::testing::PrintToString(c.token);
  }
}

TEST_F(AiConfigTest, TokenWithALineBreakInsideCountsAsUnset) {
  set("LUMICOR_API_BASE_URL", "https://ai.example");
  for (const std::string token : {"abc\r\nX-Evil: 1", "abc\ndef", "abc\rdef"}) {
    set("LUMICOR_APP_TOKEN", token);
    const auto config = lumicor_api_config();
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->app_token, std::nullopt) << ::testing::PrintToString(token);
  }
}

TEST_F(AiConfigTest, OpenAiKeyAndModelFromTheEnvironment) {
  struct Case {
    std::optional<std::string> key;
    std::optional<std::string> model;
    std::optional<std::string> expected_key;  // none: not available
    std::string expected_model;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, ""},
      {"", "m", std::nullopt, ""},
      {"   ", "m", std::nullopt, ""},
      {"sk-1\nInjected: yes", std::nullopt, std::nullopt, ""},  // key with a line break inside
      {" sk-1 ", std::nullopt, "sk-1", "gpt-5.6-luna"},
      {"sk-1", "", "sk-1", "gpt-5.6-luna"},
      {"sk-1", "  ", "sk-1", "gpt-5.6-luna"},
      {"sk-1", "  gpt-test  ", "sk-1", "gpt-test"},
  };
  for (const auto& c : cases) {
    const std::string label =
        ::testing::PrintToString(c.key) + " / " + ::testing::PrintToString(c.model);
    c.key ? set("OPENAI_API_KEY", *c.key) : unset("OPENAI_API_KEY");
    c.model ? set("OPENAI_MODEL", *c.model) : unset("OPENAI_MODEL");
    const auto config = openai_config();
    if (!c.expected_key) {
      ASSERT_FALSE(config.ok()) << label;
      EXPECT_EQ(config.error(), "AI assistance is not available right now.") << label;
      continue;
    }
    ASSERT_TRUE(config.ok()) << label;
    EXPECT_EQ(config->api_key, *c.expected_key) << label;
    EXPECT_EQ(config->model, c.expected_model) << label;
  }
}

}  // namespace
}  // namespace pindor
