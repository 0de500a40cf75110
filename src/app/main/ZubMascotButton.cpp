/*
 * Sends touches to ui::View's handlers by qualified name, which skips ui::Button's own touch
 * handling while the rest of the button stays in use.
 */
#include "app/main/ZubMascotButton.h"

std::shared_ptr<ZubMascotButton> ZubMascotButton::make(const ui::Rect& frame) {
  return std::make_shared<ZubMascotButton>(frame);
}

ZubMascotButton::ZubMascotButton(const ui::Rect& frame) : ui::Button(frame) {
  setFocusRingShape(ui::FocusRingShape::Oval);
}

// All four touch phases bypass ui::Button alike, so the button never sees half a gesture.
void ZubMascotButton::touchesBegan(const ui::TouchSet& touches, const ui::Event* event) {
  ui::View::touchesBegan(touches, event);
}

void ZubMascotButton::touchesMoved(const ui::TouchSet& touches, const ui::Event* event) {
  ui::View::touchesMoved(touches, event);
}

void ZubMascotButton::touchesEnded(const ui::TouchSet& touches, const ui::Event* event) {
  ui::View::touchesEnded(touches, event);
}

void ZubMascotButton::touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) {
  ui::View::touchesCancelled(touches, event);
}
