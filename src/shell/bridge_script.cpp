/*
 * Builds the scripts the shell hands to a web view. The bridge script is a template into which the
 * window label and the double-click time are written. The other builders give the page address of
 * an entry page and the bodies run later in a page: one announces a showing, one waits until the
 * field is ready, and one hands an event to the page's handlers. The event script calls by name
 * the dispatch function that the template defines, guarded so that a page without the bridge
 * ignores it.
 */
#include "shell/bridge_script.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace pindor::shell {
namespace {

// Written for the page: every failure path rejects with a string, never an Error object, so
// the interface can show it as it is.
constexpr const char* kTemplate = R"JS((function () {
  "use strict";
  if (window.location.protocol !== "pindor:" || window.__PINDOR__) return;
  var handler = window.webkit && window.webkit.messageHandlers &&
                window.webkit.messageHandlers.pindor;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var listeners = new Map();
  var nextListener = 1;
  function text(e) {
    if (typeof e === "string") return e;
    if (e && typeof e.message === "string") return e.message;
    return String(e);
  }
  function invoke(cmd, args) {
    var message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(text(e));
    }
    return post(message).then(function (reply) {
      var decoded = JSON.parse(reply);
      if (decoded.ok) return decoded.value;
      throw decoded.error;
    }, function (e) {
      throw text(e);
    });
  }
  function listen(event, callback) {
    var id = nextListener++;
    listeners.set(id, callback);
    return invoke("plugin:event|listen", { event: event, handler: id }).then(function () {
      return function () {
        listeners.delete(id);
        return invoke("plugin:event|unlisten", { event: event, eventId: id });
      };
    }, function (e) {
      listeners.delete(id);
      throw e;
    });
  }
  // A callback the backend may call many times (download progress): its id travels as an
  // argument, and messages arrive through the same dispatch as events.
  function channel(callback) {
    var id = nextListener++;
    listeners.set(id, callback);
    return id;
  }
  Object.defineProperty(window, "__PINDOR_DISPATCH__", {
    value: function (ids, event) {
      ids.forEach(function (id) {
        var callback = listeners.get(id);
        if (!callback) return;
        try { callback(event); } catch (e) { console.error(e); }
      });
    }
  });
  Object.defineProperty(window, "__PINDOR__", {
    value: Object.freeze({ label: LABEL, doubleClickTime: DOUBLE_CLICK_TIME, invoke: invoke,
                           listen: listen, channel: channel }),
    enumerable: true
  });
})();
)JS";

}  // namespace

std::string page_uri(std::string_view page) {
  return fmt::format("{}://localhost/{}", kUriScheme, page);
}

// Each placeholder is replaced at its first occurrence only. LABEL goes in as a JSON string
// literal, so the label main becomes "main" with its quotes and stays a string whatever characters
// it holds.
std::string bridge_script(std::string_view label, int double_click_ms) {
  std::string script = kTemplate;
  const auto put = [&script](std::string_view name, const std::string& value) {
    script.replace(script.find(name), name.size(), value);
  };
  put("LABEL", nlohmann::json(std::string(label)).dump());
  put("DOUBLE_CLICK_TIME", std::to_string(double_click_ms));
  return script;
}

std::string window_showing_script() {
  // The doubled braces are fmt's escape for literal braces. The text is run as the body of an
  // async function, which is why await and return can stand at its top level.
  return fmt::format(
      "const waits = [];\n"
      "window.dispatchEvent(new CustomEvent(\"{}\", {{ detail: {{ waitUntil: (p) => {{ "
      "waits.push(p); }} }} }}));\n"
      "await Promise.allSettled(waits);\n"
      "return true;\n",
      kWindowShowingEvent);
}

// The flag is checked first so that a page that said so before this call is answered at once.
// Otherwise it waits for the next event, and the listener is removed after one firing.
std::string field_ready_script() {
  return fmt::format(
      "if (window.{0} !== true) {{\n"
      "  await new Promise((resolve) => window.addEventListener(\"{1}\", resolve, "
      "{{ once: true }}));\n"
      "}}\n"
      "return true;\n",
      kFieldReadyFlag, kFieldReadyEvent);
}

// Handler ids are written as a JSON array, so {3, 7} gives [3,7]. The event text is inserted as it
// is and must already be JSON.
std::string event_dispatch_script(const std::vector<int64_t>& handlers,
                                  const std::string& event_json) {
  return fmt::format("window.{0} && window.{0}({1}, {2});", kEventDispatchFunction,
                     nlohmann::json(handlers).dump(), event_json);
}

}  // namespace pindor::shell
