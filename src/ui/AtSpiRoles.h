#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/AccessibilityRole.h"
#include "ui/AccessibleTree.h"

namespace ui {

// How our roles and states read on AT-SPI, the desktop's accessibility bus: role numbers and
// names, and the two 32-bit words of a state set. Any thread.
class AtSpiRoles {
 public:
  // AT-SPI's role number and name for `role` (None reads as a label: something to read).
  static uint32_t role(AccessibilityRole role);
  static std::string roleName(AccessibilityRole role);
  // The application object above the windows.
  static uint32_t applicationRole();
  // The AT-SPI state set of a node's states (AccessibleTree::State bits).
  static std::array<uint32_t, 2> states(uint32_t states);
  // The names AT-SPI's state-changed events use for one state ("focused", "checked", ...); a
  // state that AT-SPI splits in two (enabled: "enabled" and "sensitive") has two.
  static std::vector<std::string> stateEventNames(AccessibleTree::State state);
};

}  // namespace ui
