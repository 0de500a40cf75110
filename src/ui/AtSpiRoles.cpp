/*
 * Translates roles and states to AT-SPI's numbers and names by walking two constant tables. Role
 * lookups go through entry(), which finds the row for both the number and the name, so the two
 * can't disagree. State lookups walk kStates, where one of our flags may stand for two AT-SPI
 * states. No state is kept between calls, so they may come in any order.
 */
#include "ui/AtSpiRoles.h"

#include <atspi/atspi-constants.h>

namespace ui {
namespace {

struct RoleEntry {
  AccessibilityRole role;
  AtspiRole atspi;
  const char* name;
};

constexpr RoleEntry kRoles[] = {
    {AccessibilityRole::None, ATSPI_ROLE_LABEL, "label"},
    {AccessibilityRole::Frame, ATSPI_ROLE_FRAME, "frame"},
    {AccessibilityRole::PushButton, ATSPI_ROLE_PUSH_BUTTON, "push button"},
    {AccessibilityRole::ToggleButton, ATSPI_ROLE_TOGGLE_BUTTON, "toggle button"},
    {AccessibilityRole::Link, ATSPI_ROLE_LINK, "link"},
    {AccessibilityRole::Label, ATSPI_ROLE_LABEL, "label"},
    {AccessibilityRole::Heading, ATSPI_ROLE_HEADING, "heading"},
    {AccessibilityRole::TextEntry, ATSPI_ROLE_ENTRY, "entry"},
    {AccessibilityRole::Image, ATSPI_ROLE_IMAGE, "image"},
    {AccessibilityRole::Table, ATSPI_ROLE_TABLE, "table"},
    {AccessibilityRole::TableCell, ATSPI_ROLE_TABLE_CELL, "table cell"},
    {AccessibilityRole::ScrollPane, ATSPI_ROLE_SCROLL_PANE, "scroll pane"},
    {AccessibilityRole::PageTabList, ATSPI_ROLE_PAGE_TAB_LIST, "page tab list"},
    {AccessibilityRole::Alert, ATSPI_ROLE_ALERT, "alert"},
    {AccessibilityRole::Notification, ATSPI_ROLE_NOTIFICATION, "notification"},
};

// A role without a row gets the first row, so the None row must stay first: it is what makes
// unmapped roles read as a label.
const RoleEntry& entry(AccessibilityRole role) {
  for (const RoleEntry& e : kRoles) {
    if (e.role == role) return e;
  }
  return kRoles[0];
}

struct StateEntry {
  AccessibleTree::State state;
  AtspiStateType first;
  AtspiStateType second;  // ATSPI_STATE_INVALID: none
};

// A flag without a row here is left out of states() and gets an empty list from stateEventNames().
constexpr StateEntry kStates[] = {
    {AccessibleTree::Enabled, ATSPI_STATE_ENABLED, ATSPI_STATE_SENSITIVE},
    {AccessibleTree::Focusable, ATSPI_STATE_FOCUSABLE, ATSPI_STATE_INVALID},
    {AccessibleTree::Focused, ATSPI_STATE_FOCUSED, ATSPI_STATE_INVALID},
    {AccessibleTree::Selected, ATSPI_STATE_SELECTED, ATSPI_STATE_INVALID},
    {AccessibleTree::Checked, ATSPI_STATE_CHECKED, ATSPI_STATE_INVALID},
    {AccessibleTree::Showing, ATSPI_STATE_SHOWING, ATSPI_STATE_INVALID},
    {AccessibleTree::Visible, ATSPI_STATE_VISIBLE, ATSPI_STATE_INVALID},
    {AccessibleTree::Editable, ATSPI_STATE_EDITABLE, ATSPI_STATE_INVALID},
    {AccessibleTree::SingleLine, ATSPI_STATE_SINGLE_LINE, ATSPI_STATE_INVALID},
    {AccessibleTree::Active, ATSPI_STATE_ACTIVE, ATSPI_STATE_INVALID},
};

// Has a case for each AT-SPI state used in kStates. A new row needs a case here too, or its event
// name comes out empty.
const char* stateName(AtspiStateType state) {
  switch (state) {
    case ATSPI_STATE_ENABLED:
      return "enabled";
    case ATSPI_STATE_SENSITIVE:
      return "sensitive";
    case ATSPI_STATE_FOCUSABLE:
      return "focusable";
    case ATSPI_STATE_FOCUSED:
      return "focused";
    case ATSPI_STATE_SELECTED:
      return "selected";
    case ATSPI_STATE_CHECKED:
      return "checked";
    case ATSPI_STATE_SHOWING:
      return "showing";
    case ATSPI_STATE_VISIBLE:
      return "visible";
    case ATSPI_STATE_EDITABLE:
      return "editable";
    case ATSPI_STATE_SINGLE_LINE:
      return "single-line";
    case ATSPI_STATE_ACTIVE:
      return "active";
    default:
      return "";
  }
}

// Picks the word by dividing by 32 and the bit by the remainder: state number 33 sets bit 1 of the
// second word. The number must be below 64, since the array has just two words.
void set(std::array<uint32_t, 2>& words, AtspiStateType state) {
  const auto bit = static_cast<uint32_t>(state);
  words[bit / 32] |= 1u << (bit % 32);
}

}  // namespace

uint32_t AtSpiRoles::role(AccessibilityRole role) { return entry(role).atspi; }

std::string AtSpiRoles::roleName(AccessibilityRole role) { return entry(role).name; }

uint32_t AtSpiRoles::applicationRole() { return ATSPI_ROLE_APPLICATION; }

std::array<uint32_t, 2> AtSpiRoles::states(uint32_t states) {
  std::array<uint32_t, 2> words{0, 0};
  for (const StateEntry& e : kStates) {
    if ((states & e.state) == 0) continue;
    set(words, e.first);
    if (e.second != ATSPI_STATE_INVALID) set(words, e.second);
  }
  return words;
}

std::vector<std::string> AtSpiRoles::stateEventNames(AccessibleTree::State state) {
  for (const StateEntry& e : kStates) {
    // Compares the whole value rather than testing bits, so several flags combined match no row
    // and give an empty list.
    if (e.state != state) continue;
    std::vector<std::string> names{stateName(e.first)};
    if (e.second != ATSPI_STATE_INVALID) names.emplace_back(stateName(e.second));
    return names;
  }
  return {};
}

}  // namespace ui
