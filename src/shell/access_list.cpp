/*
 * Decides whether a command sent from a web view may run. The granted module commands are expanded
 * once into sorted "plugin:module|command" keys. check_access refuses pages that are not ours
 * outright and lets any non-module command through. For a module command it requires an exact key,
 * found by binary search, and a window label from the fixed list. Every refusal carries the same
 * formatted message.
 */
#include "shell/access_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace pindor::shell {
namespace {

// Granted permission sets, by module word: the core modules' default sets, the window's
// hide and set_focus, the dialog's open, the process's restart and the updater's default set.
// The global-shortcut plugin is granted nothing: the application registers its shortcut
// itself.
const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>& grants() {
  // Module words and command names are joined into keys verbatim, so each entry must match the
  // sent text exactly, case included.
  static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> g = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "shell_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory", "resolve_external_bin"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_templated", "set_icon_with_as_template", "set_menu", "set_native_icon",
        "set_show_menu_on_left_click", "set_show_menu_on_right_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible", "show_menu"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",
        "available_monitors",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "hide",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "set_focus",
        "theme",
        "title"}},
      {"dialog", {"open"}},
      {"process", {"restart"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
  };
  return g;
}

}  // namespace

std::string not_allowed_message(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}

const std::vector<std::string>& allowed_module_commands() {
  // Built on the first call and kept; C++ runs a function-local static initializer once, even when
  // first calls race. The sort is what lets check_access use binary_search.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (const auto& [module, commands] : grants()) {
      // For example, module dialog with command open gives "plugin:dialog|open".
      for (std::string_view c : commands) out.push_back(fmt::format("plugin:{}|{}", module, c));
    }
    std::sort(out.begin(), out.end());
    return out;
  }();
  return keys;
}

const std::vector<std::string>& permitted_windows() {
  static const std::vector<std::string> labels = {"main", "quick"};
  return labels;
}

std::optional<ModuleCommand> parse_module_command(std::string_view command) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!command.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = command.substr(kPrefix.size());
  const size_t bar = rest.find('|');
  // Without a bar, the whole rest is the module and the name is empty: "plugin:window" gives
  // window and an empty name.
  if (bar == std::string_view::npos) return ModuleCommand{std::string(rest), ""};
  std::string_view name = rest.substr(bar + 1);
  // Anything from a second bar on is dropped from the name, so "plugin:window|hide|x" parses as
  // window and hide.
  name = name.substr(0, name.find('|'));
  return ModuleCommand{std::string(rest.substr(0, bar)), std::string(name)};
}

Status check_access(std::string_view command, std::string_view window_label, bool our_page) {
  // A page that is not ours is refused before the command is looked at, so even application
  // commands fail there.
  if (!our_page) return fail(not_allowed_message(command));
  // Only the "plugin:" prefix makes a module command; anything else is an application command and
  // is allowed for our pages.
  if (!parse_module_command(command)) return {};
  const auto& keys = allowed_module_commands();
  // The whole command text is matched, not its parsed parts, so "plugin:window|hide|x" is refused
  // even though it parses to a listed pair.
  const bool listed = std::binary_search(keys.begin(), keys.end(), command);
  const auto& windows = permitted_windows();
  const bool window_ok = std::find(windows.begin(), windows.end(), window_label) != windows.end();
  if (!listed || !window_ok) return fail(not_allowed_message(command));
  return {};
}

}  // namespace pindor::shell
