// EventHub: which page listens to which event. A page subscribes through the module command
// "plugin:event|listen" with a handler id of its own; an emitted event goes to every
// subscribed page (or only to the pages of one window label) with the ids to call.
//
// Thread safety: none; used on the main thread only (emitters on other threads hop there
// first).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pindor::shell {

// Event names are non-empty and use only ASCII letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view event);

class EventHub {
 public:
  struct Target {
    uint64_t view;
    std::vector<int64_t> handlers;
  };

  void listen(uint64_t view, std::string_view label, std::string_view event, int64_t handler);
  void unlisten(uint64_t view, std::string_view event, int64_t handler);
  // A page that was replaced or closed takes its subscriptions with it.
  void forget_view(uint64_t view);

  // The pages subscribed to `event`, each with its handler ids; only the pages of windows
  // labelled `label` when one is given.
  std::vector<Target> targets(std::string_view event,
                              std::optional<std::string_view> label = std::nullopt) const;

 private:
  struct View {
    std::string label;
    std::map<std::string, std::set<int64_t>, std::less<>> handlers;
  };
  std::map<uint64_t, View> views_;
};

}  // namespace pindor::shell
