/*
 * Tests check_access, which decides from a command's text, the sending window's label and whether
 * the page is the application's own if a bridge call may run. A refusal is the text "Command X not
 * allowed by ACL". Module commands of the form "plugin:module|name" must appear in a fixed list
 * and pass only for the labels "main" and "quick". Plain application commands pass from any label,
 * but nothing passes from a foreign page.
 */
#include "shell/access_list.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace pindor::shell {
namespace {

// The result is folded into one string, so allowed and refused outcomes compare with a single
// EXPECT_EQ.
std::string decide(const std::string& command, const std::string& label, bool our_page = true) {
  auto s = check_access(command, label, our_page);
  return s ? "allowed" : s.error();
}

// The list is counted both raw and through a set, so a duplicate key would show as a difference.
// Keys are tallied by the module that parse_module_command extracts, which requires every key to
// parse.
TEST(AccessList, HoldsExactly105DistinctKeys) {
  const auto& keys = allowed_module_commands();
  EXPECT_EQ(keys.size(), 105u);
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 105u);
  std::map<std::string, int> per_module;
  for (const auto& key : keys) ++per_module[parse_module_command(key)->module];
  const std::map<std::string, int> expected = {
      {"app", 8},   {"event", 4},   {"image", 5},   {"menu", 22},  {"path", 9},    {"resources", 1},
      {"tray", 16}, {"webview", 4}, {"window", 30}, {"dialog", 1}, {"process", 1}, {"updater", 4}};
  EXPECT_EQ(per_module, expected);
}

// Matching is exact on the whole text. A camelCase name, a capitalised module, a bare module or an
// empty name is refused, and so is a third "|" part, even though parse_module_command would read
// set_focus|extra as set_focus. Belonging to a module is not enough: window|show and dialog|save
// are out, while window|hide and dialog|open are in.
TEST(AccessList, DecidesByCommandTextAndSendingWindow) {
  const std::vector<std::string> allowed = {"plugin:window|set_focus",
                                            "plugin:window|hide",
                                            "plugin:dialog|open",
                                            "plugin:process|restart",
                                            "plugin:updater|download_and_install",
                                            "plugin:app|version",
                                            "plugin:event|listen",
                                            "plugin:event|unlisten",
                                            "plugin:updater|check",
                                            "plugin:menu|set_as_app_menu",
                                            "plugin:window|is_visible"};
  for (const auto& label : {"main", "quick"}) {
    for (const auto& command : allowed) {
      EXPECT_EQ(decide(command, label), "allowed") << command << " from " << label;
    }
  }
  const std::vector<std::string> refused = {"plugin:window|maximize",
                                            "plugin:window|close",
                                            "plugin:window|show",
                                            "plugin:window|set_title",
                                            "plugin:dialog|save",
                                            "plugin:dialog|message",
                                            "plugin:process|exit",
                                            "plugin:global-shortcut|register",
                                            "plugin:global-shortcut|is_registered",
                                            "plugin:window|setFocus",
                                            "plugin:Window|set_focus",
                                            "plugin:window|set_focus|extra",
                                            "plugin:window",
                                            "plugin:"};
  for (const auto& label : {"main", "quick"}) {
    for (const auto& command : refused) {
      EXPECT_EQ(decide(command, label), "Command " + command + " not allowed by ACL")
          << command << " from " << label;
    }
  }
  EXPECT_EQ(decide("plugin:process|exit", "main"),
            "Command plugin:process|exit not allowed by ACL");
}

// Labels are compared exactly, so "Main", "quick2", "" and "*" get no module command, while
// application commands such as search_files pass for any label.
TEST(AccessList, OtherWindowsGetNoModuleCommandsButAllApplicationCommands) {
  for (const auto& label : {"Main", "quick2", "", "*"}) {
    EXPECT_EQ(decide("plugin:app|version", label), "Command plugin:app|version not allowed by ACL")
        << label;
    EXPECT_EQ(decide("search_files", label), "allowed") << label;
  }
  EXPECT_EQ(decide("hide_quick_window", "quick"), "allowed");
}

// With our_page false even the main window is refused, for application commands as well as module
// ones.
TEST(AccessList, ForeignPagesAreRefusedEverything) {
  EXPECT_EQ(decide("search_files", "main", false), "Command search_files not allowed by ACL");
  EXPECT_EQ(decide("plugin:app|version", "main", false),
            "Command plugin:app|version not allowed by ACL");
}

// Only the first "|" splits the module from the name, and anything after a second "|" is dropped.
// Text without the exact lowercase "plugin:" prefix is not a module command.
TEST(ParseModuleCommand, SplitsModuleAndName) {
  auto c = parse_module_command("plugin:window|set_focus|more");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->module, "window");
  EXPECT_EQ(c->name, "set_focus");
  EXPECT_FALSE(parse_module_command("search_files"));
  EXPECT_FALSE(parse_module_command("Plugin:app|version"));
}

}  // namespace
}  // namespace pindor::shell
