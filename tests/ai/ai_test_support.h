// Test fixtures for the AI features: the AI environment variables cleared for one test and
// restored afterwards, and a transport aimed at a loopback server with short time-outs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "ai/ai_exchange.h"
#include "testing/http_test_server.h"
#include "testing/scoped_env.h"

namespace pindor::testing {

// The AI variables, and the proxy ones that would send loopback requests elsewhere: every AI
// test starts with all of them cleared.
inline constexpr const char* kAiEnvironmentNames[] = {
    "LUMICOR_API_BASE_URL", "LUMICOR_APP_TOKEN", "OPENAI_API_KEY", "OPENAI_MODEL", "http_proxy",
    "HTTP_PROXY",           "https_proxy",       "HTTPS_PROXY",    "all_proxy",    "ALL_PROXY"};

class AiEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.emplace();
    for (const char* name : kAiEnvironmentNames) env_->clear(name);
  }
  void TearDown() override { env_.reset(); }
  static void set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
  static void unset(const char* name) { unsetenv(name); }

  // The hosted service switched off and OpenAI reachable through `openai`'s server.
  static void use_openai(const std::string& key = "sk-test") {
    set("LUMICOR_API_BASE_URL", "");
    set("OPENAI_API_KEY", key);
  }

  static AiTransport transport_to(const HttpTestServer& openai,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    AiTransport t;
    t.openai_responses_url = openai.url("/v1/responses");
    t.http.timeout = timeout;
    return t;
  }

 private:
  std::optional<ScopedEnv> env_;
};

// A Responses document whose answer text is `text`.
inline std::string responses_reply(const std::string& text) {
  return Json{
      {"id", "resp_1"},
      {"output", Json::array({Json{
                     {"type", "message"},
                     {"content", Json::array({Json{{"type", "output_text"}, {"text", text}}})}}})}}
      .dump();
}

}  // namespace pindor::testing
