#pragma once

#include <memory>

#include "ui/Button.h"

// The mascot as a button: a Tab stop whose Space and Return act as a tap on it (its
// TouchUpInside actions), while a touch on it goes on, as a touch on a picture would, to what
// holds it (the navigation bar's or the help panel's own tap and drag handling). Its focus ring is
// round, as the mascot is. Main loop only.
//
//   auto mascot = ZubMascotButton::make(ui::Rect(0, 0, 40, 40));
//   mascot->setImage(ui::Image::named("icon_zub"), ui::ControlStateNormal);
//   mascot->addTarget(openHelp, ui::ControlEventTouchUpInside);  // Space and Return only
class ZubMascotButton : public ui::Button {
 public:
  static std::shared_ptr<ZubMascotButton> make(const ui::Rect& frame);
  explicit ZubMascotButton(const ui::Rect& frame);

  // Touches are left to the superview (its controller first, as for any view).
  void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) override;
  bool handlesTapsItself() const override { return false; }
};
