#pragma once

#include <memory>

#include "app/help/ZubHelpViewController.h"
#include "app/tutorial/ZubTutorialViewController.h"

class ZubMainViewController;

// What the help panel and the tutorial are given when they hang over the application's main
// screen (held weakly): its view, its toolbar's controls, its question client and its state.
// The help panel opens the tutorial and the tutorial opens the help panel through the hosts made
// here, so neither screen knows the other or the main screen.
//
//   auto panel = ZubHelpViewController::create(ZubScreenHosts::helpHostFor(main));
//
// Main loop only.
class ZubScreenHosts {
 public:
  static ZubHelpViewController::Host helpHostFor(const std::weak_ptr<ZubMainViewController>& main);
  static ZubTutorialViewController::Host tutorialHostFor(
      const std::weak_ptr<ZubMainViewController>& main);
};
