// What another process's windows show, read from its accessibility tree over AT-SPI (the
// session bus), so a test can find a page's texts and buttons and click them like a user.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _AtspiAccessible AtspiAccessible;

namespace pindor::testing {

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
  int center_x() const { return x + width / 2; }
  int center_y() const { return y + height / 2; }
};

struct AccessibleNode {
  std::shared_ptr<AtspiAccessible> object;
  std::string role;  // "push button", "paragraph", ...
  std::string name;
  std::string text;  // the node's own text, when it has any
};

// Connects to the accessibility bus; false when there is none.
bool accessibility_available();

// Every node under the application of process `pid`, read afresh; empty while the process is
// not on the bus.
std::vector<AccessibleNode> accessible_nodes(pid_t pid);

// True when some node's name or text contains `text`.
bool shows_text(const std::vector<AccessibleNode>& nodes, std::string_view text);

// The push button named `name`, or null.
const AccessibleNode* find_button(const std::vector<AccessibleNode>& nodes, std::string_view name);

// Scrolls `node` into view and answers where it is on the screen; none when it has no size.
std::optional<ScreenRect> scroll_into_view(const AccessibleNode& node);

}  // namespace pindor::testing
