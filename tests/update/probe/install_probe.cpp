// install_probe: installs one update the way the app does, for tests that need it to run as
// another user or to be killed part way. Arguments: the executable path recorded at start, the
// pkexec to use, the files holding the version, the signature (Base64) and the archive, and
// optionally the point of the replacement ("staging_made", "entries_written", "synced",
// "exchanged") at which it kills itself with SIGKILL, as an install killed there would end.
// Writes the failure's text to standard error and exits 1, or exits 0 once installed.
#include <csignal>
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

const char* step_name(pindor::update::ReplacementStep step) {
  using pindor::update::ReplacementStep;
  switch (step) {
    case ReplacementStep::parent_opened:
      return "parent_opened";
    case ReplacementStep::staging_made:
      return "staging_made";
    case ReplacementStep::entry_made:
      return "entry_made";
    case ReplacementStep::entries_written:
      return "entries_written";
    case ReplacementStep::synced:
      return "synced";
    case ReplacementStep::exchanged:
      return "exchanged";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fputs("usage: install_probe EXECUTABLE PKEXEC VERSION SIGNATURE ARCHIVE [KILL_AT]\n",
               stderr);
    return 2;
  }
  pindor::update::InstallerSettings settings;
  if (argc == 7) {
    settings.seams.between = [kill_at = std::string(argv[6])](pindor::update::ReplacementStep s) {
      if (kill_at == step_name(s)) std::raise(SIGKILL);
    };
  }
  settings.executable = argv[1];
  settings.pkexec = argv[2];
  settings.pubkey = PINDOR_TEST_PUBKEY;
  const auto status =
      pindor::update::install_update(settings, slurp(argv[5]), slurp(argv[4]), slurp(argv[3]));
  if (status) return 0;
  std::fprintf(stderr, "%s\n", status.error().c_str());
  return 1;
}
