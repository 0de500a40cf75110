#pragma once

#include "ui/ViewController.h"

// The help panel that the main screen lays over itself: made afresh each time it is opened, added
// as the main screen's child with its view on top, and either shown at once or dragged open by the
// touch that began on the navigation bar's mascot (the panel receives that touch's moves and end
// through its touch methods). Main loop only.
class ZubHelpPanel : public ui::ViewController {
 public:
  ~ZubHelpPanel() override = default;

  // Opens the panel fully, without a touch to follow.
  virtual void show() = 0;
};
