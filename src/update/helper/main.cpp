// pindor-update-helper: replaces the application folder it belongs to with a signed update,
// run through pkexec when that folder is not the user's to write.
//
// Run as root, it first makes sure that no one but root can change it or any folder it works
// in (itself, libexec, the application folder, the folder that holds it and every folder
// above), and refuses before it reads anything otherwise. It takes no arguments and trusts
// nothing from its caller but bytes: standard input holds the version line, the signature line
// (Base64 of the minisign signature file) and then the archive. It verifies them with the key
// built into it, requires a version above its folder's own, and unpacks into a staging folder
// it creates itself. On failure it writes one line to standard error and exits 1.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "update/app_folder.h"
#include "update/app_folder_replacement.h"
#include "update/root_only_chain.h"
#include "update/semantic_version.h"
#include "update/signature_check.h"
#include "update/update_download.h"

namespace {

int refuse(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

int run(int argc) {
  using namespace pindor::update;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return refuse("The update helper could not find itself.");
  if (::geteuid() == 0) {
    if (auto s = check_root_only_chain(self); !s) return refuse(s.error());
  }
  if (argc != 1) return refuse("pindor-update-helper takes no arguments.");
  std::string input;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0) return refuse("The update could not be read from standard input.");
    if (n == 0) break;
    input.append(buffer, static_cast<size_t>(n));
    if (input.size() > kMaxArchiveBytes + 65536)
      return refuse("The update archive is larger than 256 MiB.");
  }
  const size_t first = input.find('\n');
  const size_t second = first == std::string::npos ? first : input.find('\n', first + 1);
  if (second == std::string::npos) return refuse("The update helper's input is incomplete.");
  const std::string version_text = input.substr(0, first);
  const std::string signature = input.substr(first + 1, second - first - 1);
  const std::string_view archive = std::string_view(input).substr(second + 1);

  if (auto s = verify_update_signature(PINDOR_UPDATE_PUBKEY, signature, archive, version_text);
      !s) {
    return refuse(s.error());
  }
  const auto version = parse_semantic_version(strip_leading_v(version_text));
  if (!version) return refuse("The update version is not a semantic version.");

  const auto folder = app_folder_of(self.parent_path().parent_path() / kExecutablePath);
  if (!folder) return refuse(folder.error());
  auto outcome = replace_app_folder(*folder, archive, *version, system_replacement_seams());
  if (!outcome.status) return refuse(outcome.status.error());
  return 0;
}

}  // namespace

int main(int argc, char**) {
  // Whatever throws is one line and exit 1, never an abort that skips the clean-up.
  try {
    return run(argc);
  } catch (const std::exception& e) {
    return refuse(std::string("The update could not be installed: ") + e.what());
  } catch (...) {
    return refuse("The update could not be installed.");
  }
}
