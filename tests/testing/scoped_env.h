// Environment changes for the length of one test: variables set or cleared, and the local time
// zone, each put back as it was when the object goes away.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pindor::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  // Clears every named variable.
  explicit ScopedEnv(std::initializer_list<const char*> cleared);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Sets (a value) or clears (none) one variable; the first change of a name remembers it.
  void set(const std::string& name, std::optional<std::string> value);
  void clear(const std::string& name) { set(name, std::nullopt); }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Sets TZ (and calls tzset) so local-time code runs in `zone`; restores it afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone);
  ~ScopedTimeZone();
  void use(const std::string& zone);

 private:
  std::unique_ptr<ScopedEnv> env_ = std::make_unique<ScopedEnv>();
};

}  // namespace pindor::testing
