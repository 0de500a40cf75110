#pragma once

#include <functional>

#include "ui/View.h"

namespace ui {

// The dimmed layer that an alert, an action sheet or a choice list shows its panel on
// (ModalOverlay): a modal view, so that while it shows every key goes to it and nothing under it
// hears one (Window::handleKey); its key handler (the dialog's) answers them. Main loop only.
class ModalOverlayView : public View {
 public:
  using KeyHandler = std::function<bool(const KeyEvent& event)>;
  using View::View;

  void setKeyHandler(KeyHandler handler) { keyHandler_ = std::move(handler); }
  bool isModal() const override { return true; }
  bool keyDown(const KeyEvent& event) override { return keyHandler_ && keyHandler_(event); }

 private:
  KeyHandler keyHandler_;
};

}  // namespace ui
