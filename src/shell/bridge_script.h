// The script injected at document start into every page of our scheme: it defines the frozen
// bridge object `window.__PINDOR__` {label, doubleClickTime, invoke, listen} that the
// interface talks to; doubleClickTime is the desktop's, in milliseconds, so that the page
// pairs presses as the desktop does.
//
// invoke(cmd, args) posts {"cmd", "args"} to the web view's message handler and resolves with
// the decoded JSON result or rejects with the backend's message text. listen(event, handler)
// subscribes through "plugin:event|listen" and resolves to a stop function that calls
// "plugin:event|unlisten". Events arrive through window.__PINDOR_DISPATCH__(ids, event).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pindor::shell {

inline constexpr const char* kUriScheme = "pindor";
inline constexpr const char* kMessageHandlerName = "pindor";
inline constexpr const char* kEventDispatchFunction = "__PINDOR_DISPATCH__";
// The page event that announces a hidden window is about to be shown again.
inline constexpr const char* kWindowShowingEvent = "pindor-window-showing";
// The page event by which a page says that its field has the focus and takes keys; the page
// also sets the window property of the same name to true, for a listener that comes late.
inline constexpr const char* kFieldReadyEvent = "pindor-field-ready";
inline constexpr const char* kFieldReadyFlag = "__PINDOR_FIELD_READY__";

// The page address of an entry page: "pindor://localhost/{page}".
std::string page_uri(std::string_view page);

// The bridge script for a web view of the window `label` on a desktop whose double-click time
// is `double_click_ms`.
std::string bridge_script(std::string_view label, int double_click_ms);

// The body of an async function that tells the page its window is about to be shown: it
// dispatches kWindowShowingEvent on `window`, whose detail's waitUntil(promise) lets a
// listener hold the answer until that promise settles, and then returns true.
std::string window_showing_script();

// The body of an async function that returns true once the page has said that its field has
// the focus (kFieldReadyEvent), at once when it said so already.
std::string field_ready_script();

// The script that hands one event ({"event", "payload"} as JSON text) to the page's handlers.
std::string event_dispatch_script(const std::vector<int64_t>& handlers,
                                  const std::string& event_json);

}  // namespace pindor::shell
