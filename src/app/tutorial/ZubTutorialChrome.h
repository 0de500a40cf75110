#pragma once

#include <functional>
#include <memory>

namespace ui {
class Button;
}

// The parts of the tutorial's look that the help panel shares when it shows as a tutorial page:
// the room of a status bar drawn over the content, and the round close button at the bottom
// centre of a page.
//
//   view->addSubview(ZubTutorialChrome::makeCloseButton(W, H, [weak] { ... }));
//
// Main loop only.
class ZubTutorialChrome {
 public:
  // How much lower the pages start when the status bar is drawn over the content.
  static constexpr double kStatusBarHeight = 20;
  // The close button's side.
  static constexpr double kCloseSide = 50;

  // The round close button at the bottom centre of a tutorial-look page `W` x `H` points; a tap
  // calls `action`.
  static std::shared_ptr<ui::Button> makeCloseButton(double W, double H,
                                                     std::function<void()> action);
};
