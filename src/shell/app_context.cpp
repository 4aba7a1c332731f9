/*
 * Assembles the application's fixed configuration: one main window, a plugin section whose only
 * possible entry is the update channel, the embedded assets, a window icon taken from the
 * interface's favicon, and the package identity. updates_enabled reads back what plugin_section
 * put in, so the two together decide self-update.
 */
#include "shell/app_context.h"

#include <utility>

#include "base/version.h"
#include "platform/app_paths.h"
#include "shell/window_icon.h"

namespace pindor::shell {
namespace {

WindowSettings main_window_settings() {
  WindowSettings w;
  w.label = kMainWindowLabel;
  w.url = kEntryPage;
  w.title = "Pindor";
  w.width = 1280;
  w.height = 840;
  w.min_width = 900;
  w.min_height = 620;
  return w;
}

OrderedJson plugin_section() {
  OrderedJson plugins = OrderedJson::object();
#if defined(PINDOR_UPDATE_HOST) && defined(PINDOR_UPDATE_PUBKEY)
  OrderedJson updater = OrderedJson::object();
  updater["endpoints"] = {std::string("https://") + PINDOR_UPDATE_HOST +
                          "/assets/installers/pindor/latest.json"};
  updater["pubkey"] = PINDOR_UPDATE_PUBKEY;
  updater["requireSignedVersion"] = true;
  plugins[kUpdaterPlugin] = std::move(updater);
#endif
  return plugins;
}

}  // namespace

AppContext build_app_context(AssetTable assets) {
  AppContext context;
  context.config.product_name = "Pindor";
  context.config.version = kAppVersion;
  context.config.identifier = platform::kBundleIdentifier;
  context.config.configured_windows = {main_window_settings()};
  context.config.plugins = plugin_section();
  context.assets = std::move(assets);
  // The lookup answers index.html for a missing file, so only the file itself counts.
  if (auto mark = context.assets.lookup("/favicon.svg"); mark && mark->path == "/favicon.svg") {
    context.default_window_icon = window_icon_pixels(mark->bytes);
  }
  context.package = PackageIdentity{"Pindor", kAppVersion, "Moravent",
                                    "Find any file on your computer in seconds", "pindor"};
  return context;
}

bool updates_enabled(const AppContext& context) {
  return context.config.plugins.contains(kUpdaterPlugin);
}

}  // namespace pindor::shell
