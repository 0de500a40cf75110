#include "ui/ModalChoice.h"

#include "ui/ModalOverlay.h"
#include "ui/Window.h"

namespace ui {

ModalChoice::~ModalChoice() {
  if (overlay_) overlay_->removeFromSuperview();
}

std::string ModalChoice::buttonTitleAtIndex(long index) const {
  if (index < 0 || index >= numberOfButtons()) return "";
  return buttonTitles_[static_cast<size_t>(index)];
}

long ModalChoice::appendButtonTitle(std::string title) {
  buttonTitles_.push_back(std::move(title));
  return numberOfButtons() - 1;
}

bool ModalChoice::present(Window& window) {
  if (overlay_) return false;
  dismissing_ = false;
  buttons_.clear();
  overlay_ = ModalOverlay::present(window, buildPanel(window.bounds().size), true);
  keepAlive_ = shared_from_this();
  return true;
}

std::shared_ptr<Button> ModalChoice::makeButton(long index, const Color& titleColor) {
  auto button = ModalOverlay::makeButton(buttonTitles_[static_cast<size_t>(index)], titleColor,
                                         index == cancelIndex_);
  std::weak_ptr<ModalChoice> weak = weak_from_this();
  button->addTarget(
      [weak, index](Control&, const Event*) {
        if (auto choice = weak.lock()) choice->buttonTapped(index);
      },
      ControlEventTouchUpInside);
  buttons_.push_back(button);
  return button;
}

void ModalChoice::buttonTapped(long index) {
  if (!overlay_ || dismissing_) return;
  auto keep = shared_from_this();
  didClickButton(index);
  dismissWithClickedButtonIndex(index, true);
}

void ModalChoice::dismissWithClickedButtonIndex(long index, bool animated) {
  if (!overlay_ || dismissing_) return;
  dismissing_ = true;
  auto keep = shared_from_this();
  willDismiss(index);
  std::weak_ptr<ModalChoice> weak = weak_from_this();
  ModalOverlay::dismiss(overlay_, animated, [weak, index] {
    auto choice = weak.lock();
    if (!choice) return;
    choice->overlay_.reset();
    choice->buttons_.clear();
    choice->dismissing_ = false;
    choice->didDismiss(index);
    if (choice->dismissHandler_) {
      auto handler = choice->dismissHandler_;
      handler(index);
    }
    choice->keepAlive_.reset();
  });
}

}  // namespace ui
