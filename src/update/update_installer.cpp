#include "update/update_installer.h"

#include <fmt/format.h>

#include "update/app_folder.h"
#include "update/root_only_chain.h"
#include "update/semantic_version.h"
#include "update/signature_check.h"

namespace pindor::update {
namespace {

std::string last_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const size_t at = text.rfind('\n');
  return std::string(at == std::string_view::npos ? text : text.substr(at + 1));
}

}  // namespace

std::string helper_input(std::string_view version, std::string_view signature,
                         std::string_view archive) {
  std::string input;
  input.reserve(version.size() + signature.size() + archive.size() + 2);
  input.append(version).append("\n").append(signature).append("\n").append(archive);
  return input;
}

Status install_update(const InstallerSettings& settings, std::string_view archive,
                      std::string_view signature, std::string_view announced_version) {
  if (auto s = verify_update_signature(settings.pubkey, signature, archive, announced_version);
      !s) {
    return s;
  }
  const auto version = parse_semantic_version(strip_leading_v(announced_version));
  if (!version) {
    return fail(fmt::format("The update version {} is not a semantic version.", announced_version));
  }
  auto folder = app_folder_of(settings.executable);
  if (!folder) return folder.take_error();

  auto outcome = replace_app_folder(*folder, archive, *version, settings.seams);
  if (!outcome.needs_privilege) return outcome.status;

  // A single-line signature: the helper reads line by line.
  std::string one_line(signature);
  std::erase_if(one_line, [](char c) { return c == '\n' || c == '\r'; });
  // Asked for only where no one but root can change the helper or the folders it works in:
  // elsewhere the program pkexec would run as root, or the folders it would work in, could be
  // another user's by the time it runs.
  const auto helper = *folder / kHelperPath;
  if (auto s = check_root_only_chain(helper); !s) return s;
  const std::vector<std::string> argv = {settings.pkexec, "--disable-internal-agent",
                                         helper.string()};
  auto ran = settings.run(argv, helper_input(version->text(), one_line, archive));
  if (!ran) return ran.take_error();
  if (ran->exit_code == 0) return {};
  if (ran->exit_code == 126 || ran->exit_code == 127) {
    return fail("Authentication failed or was cancelled");
  }
  const std::string line = last_line(ran->error_output);
  if (line.empty())
    return fail(fmt::format("The update helper failed (exit status {}).", ran->exit_code));
  return fail(line);
}

}  // namespace pindor::update
