// Updater: the update channel's state behind the four commands "check", "download",
// "install" and "download_and_install": the channel's settings, the pending updates and
// downloaded archives by handle, and the rule of one install at a time, once per update.
//
// A check that offers nothing also removes what an install that was killed left beside the
// application folder (its staging folder, or the old tree it had swapped out), under that
// folder's install lock and only where this user may (see staging_folders.h): without an
// offer no install runs, whose clean-up would.
//
// The commands block (network, disk); the window shell runs them on its worker threads.
//
// Thread safety: every method may be called from any thread; `mu_` guards the handles.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/json_record.h"
#include "update/semantic_version.h"
#include "update/transfer_options.h"
#include "update/update_check.h"
#include "update/update_download.h"
#include "update/update_installer.h"

namespace pindor::update {

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string running_version;  // "0.2.1"
  TransportSettings transport;
  InstallerSettings installer;  // its pubkey is set from `pubkey`
};

// The "updater" section of the configuration as settings; an endpoint that is not https
// fails with "The configured updater endpoint must use a secure protocol like `https`.".
Result<UpdaterSettings> updater_settings(const OrderedJson& section,
                                         const std::string& running_version,
                                         const std::filesystem::path& executable);

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);

  // An UpdateOffer, or null.
  Result<OrderedJson> check(const Json& args);
  // The handle of the downloaded bytes.
  Result<OrderedJson> download(const Json& args, const DownloadEvents& on_event);
  Result<OrderedJson> install(const Json& args);
  Result<OrderedJson> download_and_install(const Json& args, const DownloadEvents& on_event);

 private:
  struct Pending {
    FoundUpdate update;
    bool installed = false;
  };
  Result<Pending> pending(int64_t rid);
  // The archive of pending update `rid`, downloaded with the call's headers and time-out.
  Result<std::string> fetch(int64_t rid, const Json& args, const DownloadEvents& on_event);
  Status install_bytes(int64_t rid, const std::string& bytes);
  // The clean-up of killed installs beside the application folder, when there is one.
  void remove_leftovers() const;

  const UpdaterSettings settings_;
  const SemanticVersion running_;
  std::mutex mu_;
  int64_t next_rid_ = 1;                      // guarded by mu_
  std::map<int64_t, Pending> pending_;        // guarded by mu_
  std::map<int64_t, std::string> downloads_;  // guarded by mu_
  bool installing_ = false;                   // guarded by mu_
};

}  // namespace pindor::update
