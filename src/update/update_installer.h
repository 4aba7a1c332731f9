// Installing a downloaded update: verify the archive against the built-in key and the
// announced version, then replace the application folder, through the privileged helper
// (pkexec) when the folder is not the user's to write.
//
// The helper is asked for only where the helper file and every folder from it up to "/" can be
// changed by root alone (see root_only_chain.h); elsewhere the install fails with that check's
// message and no prompt. The helper never takes a path or a file from us: it reads the archive, the
// signature and the version on its standard input, verifies them with its own built-in key, and
// unpacks into a staging folder it creates itself, so nothing a user process can still change is
// installed with administrator rights.
//
// Thread safety: blocking; the caller runs one install at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/program_runner.h"
#include "update/app_folder_replacement.h"

namespace pindor::update {

struct InstallerSettings {
  std::filesystem::path executable;  // the executable path recorded at start
  std::string pubkey;                // Base64 minisign public key
  ReplacementSeams seams = system_replacement_seams();
  std::string pkexec = "/usr/bin/pkexec";
  std::function<Result<platform::ProgramOutcome>(const std::vector<std::string>&, std::string_view)>
      run = platform::run_program;
};

Status install_update(const InstallerSettings& settings, std::string_view archive,
                      std::string_view signature, std::string_view announced_version);

// What the helper reads on standard input: the version line, the signature line, then the
// archive's bytes.
std::string helper_input(std::string_view version, std::string_view signature,
                         std::string_view archive);

}  // namespace pindor::update
