// install_probe: installs one update the way the app does, for tests that need it to run as
// another user. Arguments: the executable path recorded at start, the pkexec to use, and the
// files holding the version, the signature (Base64) and the archive. Writes the failure's
// text to standard error and exits 1, or exits 0 once installed.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "update/update_installer.h"

namespace {

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fputs("usage: install_probe EXECUTABLE PKEXEC VERSION SIGNATURE ARCHIVE\n", stderr);
    return 2;
  }
  pindor::update::InstallerSettings settings;
  settings.executable = argv[1];
  settings.pkexec = argv[2];
  settings.pubkey = PINDOR_TEST_PUBKEY;
  const auto status =
      pindor::update::install_update(settings, slurp(argv[5]), slurp(argv[4]), slurp(argv[3]));
  if (status) return 0;
  std::fprintf(stderr, "%s\n", status.error().c_str());
  return 1;
}
