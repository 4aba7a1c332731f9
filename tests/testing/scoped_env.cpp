#include "testing/scoped_env.h"

#include <cstdlib>
#include <ctime>

namespace pindor::testing {

ScopedEnv::ScopedEnv(std::initializer_list<const char*> cleared) {
  for (const char* name : cleared) clear(name);
}

ScopedEnv::~ScopedEnv() {
  // Newest first, so a name changed twice ends with its original value.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
}

void ScopedEnv::set(const std::string& name, std::optional<std::string> value) {
  const char* old = std::getenv(name.c_str());
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

ScopedTimeZone::ScopedTimeZone(const std::string& zone) { use(zone); }

ScopedTimeZone::~ScopedTimeZone() {
  env_.reset();  // TZ back as it was, then the C library re-reads it
  tzset();
}

void ScopedTimeZone::use(const std::string& zone) {
  env_->set("TZ", zone);
  tzset();
}

}  // namespace pindor::testing
