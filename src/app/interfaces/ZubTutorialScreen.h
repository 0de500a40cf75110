#pragma once

#include "ui/ViewController.h"

// The tutorial as the help panel sees it when the panel shows as one of the tutorial's pages:
// the panel's close button ends the whole tutorial. Main loop only.
class ZubTutorialScreen : public ui::ViewController {
 public:
  ~ZubTutorialScreen() override = default;

  // Leaves the tutorial (it fades out and is removed from the main screen).
  virtual void dismiss() = 0;
};
