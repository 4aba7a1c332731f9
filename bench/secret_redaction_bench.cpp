// Times the hiding of secrets in an error text the size of the largest body an AI reply may
// have (8 MiB), over bodies that make the search work hardest: text with none of the secrets,
// hex digits, near misses (7 characters of a secret, then a separator, again and again) in
// several spellings, text other than ASCII, and a body that is the secret many times over.
//
// usage: secret_redaction_bench [MIB]  (default 8)
//
// The redactor holds what a hosted exchange gives it: a 20-character token and the password and
// "user:password" of a base address. Each figure is the best of three runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ai/secret_redaction.h"

using Clock = std::chrono::steady_clock;

namespace {

std::string repeated(const std::string& unit, size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

std::string random_text(const std::string& alphabet, size_t bytes) {
  std::mt19937 random(42);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string out(bytes, ' ');
  for (char& c : out) c = alphabet[pick(random)];
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 8;
  const size_t bytes = mib << 20;
  const std::string token = "tok-SECRET-4242-abcd";
  pindor::SecretRedactor redactor;
  redactor.add(token);
  redactor.add_url_credentials("https://reader:Sup3rSecretPw@ai.example/prod");

  const struct {
    const char* name;
    std::string body;
  } bodies[] = {
      {"words and punctuation",
       random_text("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,:;-_/+=",
                   bytes)},
      {"hex digits", random_text("0123456789abcdef", bytes)},
      {"near misses", repeated("tok-SEC ", bytes)},
      {"near misses, each character escaped", repeated("%74%6F%6B%2D%53%45%43 ", bytes)},
      {"near misses, zero-width space between",
       repeated("t\u200bo\u200bk\u200b-\u200bS\u200bE\u200bC ", bytes)},
      {"near misses in tags", repeated("<b>tok-</b><b>SEC</b> ", bytes)},
      {"near misses as references", repeated("&#116;&#111;&#107;&#45;&#83;&#69;&#67; ", bytes)},
      {"near misses in hex", repeated("746f6b2d534543 ", bytes)},
      {"near misses fullwidth", repeated("\uff54\uff4f\uff4b\uff0d\uff33\uff25\uff23 ", bytes)},
      {"Chinese text", repeated("\u9519\u8bef\uff1a\u4ee4\u724c\u65e0\u6548\u3002", bytes)},
      {"the token over and over, a space every 4", repeated("tok- SECR ET-4 242- abcd ", bytes)},
  };
  std::printf("%-45s %10s %10s\n", "body", "seconds", "MiB/s");
  for (const auto& body : bodies) {
    double best = 1e9;
    size_t shown = 0;
    for (int run = 0; run < 3; ++run) {
      const auto start = Clock::now();
      const std::string out = redactor.redact(body.body);
      best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
      shown = out.size();
    }
    std::printf("%-45s %10.3f %10.1f   (%zu bytes out)\n", body.name, best,
                static_cast<double>(body.body.size()) / (1 << 20) / best, shown);
  }
  return 0;
}
