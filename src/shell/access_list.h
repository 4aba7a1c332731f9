// The access list for module commands ("plugin:{module}|{command}"): which window-shell
// commands the pages of the windows "main" and "quick" may call. Fixed at build time.
//
// The application's own commands are not on the list: every window of ours may call them.
// A page that is not one of ours is refused everything, module and application commands
// alike. The window label is always the label of the web view that sent the call, never a
// label named inside the message.
//
// Thread safety: immutable; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pindor::shell {

// "Command {} not allowed by ACL" with the command text as sent.
std::string not_allowed_message(std::string_view command);

// The 105 allowed command keys, sorted.
const std::vector<std::string>& allowed_module_commands();

// The windows the allowed entries name.
const std::vector<std::string>& permitted_windows();

struct ModuleCommand {
  std::string module;  // between "plugin:" and the first "|"
  std::string name;    // after that "|", up to the next "|" or the end
};

// A module command's parts when `command` begins with "plugin:"; none for an application
// command.
std::optional<ModuleCommand> parse_module_command(std::string_view command);

// Whether a call may run: application commands need only a page of ours; module commands
// need a page of ours, an exact key on the list and a permitted window label. A refusal
// carries not_allowed_message(command).
Status check_access(std::string_view command, std::string_view window_label, bool our_page);

}  // namespace pindor::shell
