#pragma once

#include "ui/Button.h"

namespace ui {

// A button for the keyboard over a view that follows touches itself: Tab stops on it and Space or
// Return press it (its TouchUpInside actions), while a touch on it goes on up to its superview
// as if the button were not there (a mascot whose tap or drag the bar or panel under it tracks).
// Main loop only.
//
//   auto mascot = std::make_shared<PassThroughButton>(Rect(0, 0, 40, 40));
//   mascot->addTarget([](Control&, const Event*) { openHelp(); }, ControlEventTouchUpInside);
class PassThroughButton : public Button {
 public:
  using Button::Button;

  bool handlesTapsItself() const override { return false; }
  // Space and Return press it when it has TouchUpInside actions; without any they go on up to its
  // superviews, as its touches do (the bar or panel that acts for it).
  bool keyDown(const KeyEvent& event) override;
  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void touchesCancelled(const TouchSet& touches, const Event* event) override;
};

}  // namespace ui
