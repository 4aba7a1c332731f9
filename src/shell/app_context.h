// AppContext: the application's built-in configuration — identity, the window "main", the
// security settings, the plugin section (only the update channel, and only in builds that
// were given an update host and key), the package identity and the embedded interface.
// Built once from constants before the window shell starts; read-only afterwards.
//
// Thread safety: immutable after construction; any thread may read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.h"
#include "shell/asset_table.h"

namespace pindor::shell {

enum class NewWindowPolicy { kDeny };

struct WindowSettings {
  std::string label;
  bool create = true;
  std::string url;  // an entry page of the asset table
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  bool center = false;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool visible = true;
  bool focus = true;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool devtools = false;
  bool incognito = false;
  NewWindowPolicy on_new_window = NewWindowPolicy::kDeny;
};

struct SecuritySettings {
  // None of these is configured: no content security policy (so no script digests), no
  // extra response headers, no file-serving scheme, no isolation page.
  std::optional<std::string> content_security_policy;
  bool freeze_prototype = false;
  bool asset_protocol_enabled = false;
};

struct AppConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> configured_windows;
  SecuritySettings security;
  // Plugin word -> settings; holds "updater" only when self-update is configured.
  OrderedJson plugins = OrderedJson::object();
};

struct PackageIdentity {
  std::string display_name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  AppConfiguration config;
  AssetTable assets;
  // The icon of both windows: 32 x 32 RGBA pixels, rows from the top (window_icon.h); empty
  // when the interface carries no drawable favicon.svg.
  std::vector<uint8_t> default_window_icon;
  PackageIdentity package;
};

inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kQuickWindowLabel = "quick";
inline constexpr const char* kEntryPage = "index.html";
inline constexpr const char* kUpdaterPlugin = "updater";

// The configuration of this build around the given interface files. Cannot fail.
AppContext build_app_context(AssetTable assets);

// True exactly when the plugin section has an "updater" entry.
bool updates_enabled(const AppContext& context);

}  // namespace pindor::shell
