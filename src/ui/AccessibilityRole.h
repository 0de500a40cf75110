#pragma once

namespace ui {

// What a view is to a screen reader. Views that only group others (None) do not appear
// themselves: their accessible descendants take their place.
enum class AccessibilityRole {
  None,
  Frame,         // the window
  PushButton,    // a button that acts when pressed
  ToggleButton,  // a button that stays selected or not (a switch)
  Link,
  Label,  // static text
  Heading,
  TextEntry,  // a field that takes typed text
  Image,
  Table,
  TableCell,
  ScrollPane,
  PageTabList,  // a row of pages, one shown at a time
  Alert,
  Notification,  // a message that shows for a moment (an answer told to a screen reader)
};

}  // namespace ui
