/*
 * Keeps subscriptions per page: each view id maps to its window label and, for each event name,
 * the set of handler ids it registered. Listening creates entries on demand, and unlistening drops
 * an event whose set becomes empty. targets walks the views in ascending id order to list the
 * pages and ids that an emit must reach.
 */
#include "shell/event_hub.h"

namespace pindor::shell {

bool is_valid_event_name(std::string_view event) {
  if (event.empty()) return false;
  for (char c : event) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

void EventHub::listen(uint64_t view, std::string_view label, std::string_view event,
                      int64_t handler) {
  // Each listen overwrites the view's label with the sender's. A handler id given twice is kept
  // once.
  View& v = views_[view];
  v.label = label;
  v.handlers[std::string(event)].insert(handler);
}

void EventHub::unlisten(uint64_t view, std::string_view event, int64_t handler) {
  auto v = views_.find(view);
  if (v == views_.end()) return;
  auto e = v->second.handlers.find(event);
  if (e == v->second.handlers.end()) return;
  e->second.erase(handler);
  if (e->second.empty()) v->second.handlers.erase(e);
}

void EventHub::forget_view(uint64_t view) { views_.erase(view); }

std::vector<EventHub::Target> EventHub::targets(std::string_view event,
                                                std::optional<std::string_view> label) const {
  std::vector<Target> out;
  for (const auto& [id, view] : views_) {
    if (label && view.label != *label) continue;
    auto e = view.handlers.find(event);
    if (e == view.handlers.end() || e->second.empty()) continue;
    out.push_back(Target{id, std::vector<int64_t>(e->second.begin(), e->second.end())});
  }
  return out;
}

}  // namespace pindor::shell
