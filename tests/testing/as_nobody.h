// Runs a command as the user nobody: tests that need permissions to apply run as root in CI,
// where they do not, so they start the part that needs them through setpriv.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pindor::testing {

inline constexpr const char* kSetpriv = "/usr/bin/setpriv";

// `command` prefixed so that it runs as nobody:nogroup with no supplementary groups.
inline std::vector<std::string> as_nobody(std::vector<std::string> command) {
  std::vector<std::string> argv = {kSetpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  for (auto& part : command) argv.push_back(std::move(part));
  return argv;
}

}  // namespace pindor::testing
