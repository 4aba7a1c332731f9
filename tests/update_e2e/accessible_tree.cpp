/*
 * Reads another process's accessibility tree over AT-SPI into a flat list of nodes and answers
 * text and button queries on that list. accessible_nodes finds each desktop application with the
 * given process id, clears its cache and walks it depth first. shows_text and find_button scan the
 * result. scroll_into_view uses a node's kept object to ask for its screen rectangle. AT-SPI
 * objects are held through own, so each is unreferenced when the last node holding it goes.
 */
#include "update_e2e/accessible_tree.h"

#include <atspi/atspi.h>

namespace pindor::testing {
namespace {

// Nodes at this depth are still recorded, but their children are not read.
constexpr int kMaxDepth = 80;
// At most this many characters of a node's text are read; longer text is cut.
constexpr int kMaxText = 4000;

// Copies a GLib string and frees it; null yields an empty string.
std::string take(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// The deleter skips null, so a failed lookup yields an empty pointer that callers can test.
std::shared_ptr<AtspiAccessible> own(AtspiAccessible* object) {
  return {object, [](AtspiAccessible* o) {
            if (o) g_object_unref(o);
          }};
}

// Each parent is pushed before its children, so out follows the tree's order.
void walk(const std::shared_ptr<AtspiAccessible>& object, int depth,
          std::vector<AccessibleNode>& out) {
  AccessibleNode node{object, take(atspi_accessible_get_role_name(object.get(), nullptr)),
                      take(atspi_accessible_get_name(object.get(), nullptr)), ""};
  if (AtspiText* text = atspi_accessible_get_text_iface(object.get())) {
    const int count = atspi_text_get_character_count(text, nullptr);
    if (count > 0)
      node.text = take(atspi_text_get_text(text, 0, std::min(count, kMaxText), nullptr));
    g_object_unref(text);
  }
  out.push_back(std::move(node));
  if (depth >= kMaxDepth) return;
  const int children = atspi_accessible_get_child_count(object.get(), nullptr);
  for (int i = 0; i < children; ++i) {
    if (AtspiAccessible* child = atspi_accessible_get_child_at_index(object.get(), i, nullptr)) {
      walk(own(child), depth + 1, out);
    }
  }
}

}  // namespace

bool accessibility_available() {
  // Evaluated once per process; a false answer is kept too.
  static const bool ready = [] {
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return false;
    const int status = atspi_init();
    return status == 0 || status == 1;  // 1: already initialised
  }();
  return ready;
}

std::vector<AccessibleNode> accessible_nodes(pid_t pid) {
  std::vector<AccessibleNode> out;
  if (!accessibility_available()) return out;
  auto desktop = own(atspi_get_desktop(0));
  const int apps = atspi_accessible_get_child_count(desktop.get(), nullptr);
  for (int i = 0; i < apps; ++i) {
    auto app = own(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
    if (!app || atspi_accessible_get_process_id(app.get(), nullptr) != static_cast<guint>(pid)) {
      continue;
    }
    // Pages change under the cache; read everything from the process itself.
    atspi_accessible_clear_cache(app.get());
    walk(app, 0, out);
  }
  return out;
}

bool shows_text(const std::vector<AccessibleNode>& nodes, std::string_view text) {
  for (const auto& n : nodes) {
    if (n.name.find(text) != std::string::npos || n.text.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

const AccessibleNode* find_button(const std::vector<AccessibleNode>& nodes, std::string_view name) {
  for (const auto& n : nodes) {
    // The first exact match in tree order wins; the pointer stays valid only while nodes is
    // unchanged.
    if (n.role == "push button" && n.name == name) return &n;
  }
  return nullptr;
}

std::optional<ScreenRect> scroll_into_view(const AccessibleNode& node) {
  AtspiComponent* component = atspi_accessible_get_component_iface(node.object.get());
  if (!component) return std::nullopt;
  // Scrolls before reading the extents so the rectangle is where the node ends up.
  atspi_component_scroll_to(component, ATSPI_SCROLL_ANYWHERE, nullptr);
  AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
  g_object_unref(component);
  if (!rect) return std::nullopt;
  const ScreenRect out{rect->x, rect->y, rect->width, rect->height};
  g_free(rect);
  // A node with no width or height counts as not shown.
  if (out.width <= 0 || out.height <= 0) return std::nullopt;
  return out;
}

}  // namespace pindor::testing
