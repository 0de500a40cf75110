/*
 * Runs one showing of a button panel from present() to the end of its dismissal. Taps and chosen
 * keys meet in buttonTapped(), which tells the kind and then goes through
 * dismissWithClickedButtonIndex(), also open to callers directly. A set overlay_ means shown, and
 * dismissing_ covers the time until the overlay reports that it has gone; during it, further taps,
 * keys and dismissals have no effect.
 */
#include "ui/ModalChoice.h"

#include "ui/ModalOverlay.h"
#include "ui/ModalOverlayView.h"
#include "ui/ScrollView.h"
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
  // Emptied before buildPanel() runs, because makeButton() appends to this list.
  buttons_.clear();
  pick_ = -1;
  overlay_ = ModalOverlay::present(window, buildPanel(window.bounds().size), true);
  if (auto* modal = dynamic_cast<ModalOverlayView*>(overlay_.get())) {
    std::weak_ptr<ModalChoice> weak = weak_from_this();
    modal->setKeyHandler([weak](const KeyEvent& event) {
      auto choice = weak.lock();
      return choice && choice->handleKey(event);
    });
  }
  // A deliberate cycle that holds the object without an outside owner; the dismissal's completion
  // breaks it.
  keepAlive_ = shared_from_this();
  return true;
}

bool ModalChoice::handleKey(const KeyEvent& event) {
  // Key releases, and every key during the dismissal, count as handled.
  if (!overlay_ || dismissing_ || !event.pressed) return true;
  auto keep = shared_from_this();
  if (event.is(Key::Escape)) {
    if (cancelIndex_ >= 0) {
      buttonTapped(cancelIndex_);
    } else if (numberOfButtons() == 1) {
      buttonTapped(0);
    } else {
      dismissWithClickedButtonIndex(-1, true);
    }
    return true;
  }
  // Space types in a field of the dialog (a prompt's) while it is edited.
  Window* shownIn = overlay_->window();
  auto responder = shownIn != nullptr ? shownIn->firstResponder() : nullptr;
  bool typing = responder && responder->isDescendantOf(overlay_.get());
  if (event.is(Key::Return) || (event.isCharacter(' ') && pick_ >= 0 && !typing)) {
    long index = pick_ >= 0 ? pick_ : defaultButtonIndex();
    // A held Return or Space is consumed but chooses nothing on its repeats.
    if (index >= 0 && !event.repeat) buttonTapped(index);
    return true;
  }
  if (event.is(Key::Down) || event.is(Key::Right) || event.is(Key::Tab)) {
    movePick(true);
    return true;
  }
  if (event.is(Key::Up) || event.is(Key::Left) || event.is(Key::Tab, KeyModifierShift)) {
    movePick(false);
    return true;
  }
  return false;
}

void ModalChoice::movePick(bool forward) {
  const long count = static_cast<long>(buttons_.size());
  if (count == 0) return;
  // With three enabled buttons and no start, forward picks 0 and backward 2; from 0, backward
  // gives (0 + 3 - 1) % 3 = 2. Disabled buttons are stepped over, and if all are disabled the pick
  // stays as it was.
  long at = pick_ >= 0 ? pick_ : keyboardStartIndex();
  for (long step = 0; step < count; ++step) {
    if (at < 0) {
      at = forward ? 0 : count - 1;
    } else {
      at = forward ? (at + 1) % count : (at + count - 1) % count;
    }
    if (buttons_[static_cast<size_t>(at)]->isEnabled()) {
      setPick(at);
      return;
    }
  }
}

void ModalChoice::setPick(long index) {
  if (pick_ >= 0 && pick_ < static_cast<long>(buttons_.size())) {
    buttons_[static_cast<size_t>(pick_)]->setShowsFocusRing(false);
  }
  pick_ = index;
  if (index < 0 || index >= static_cast<long>(buttons_.size())) return;
  const auto& button = buttons_[static_cast<size_t>(index)];
  button->setShowsFocusRing(true);
  // Goes up through all ancestors, so nested scroll views each reveal the button.
  for (auto v = button->superview(); v; v = v->superview()) {
    if (auto* scroll = dynamic_cast<ScrollView*>(v.get())) {
      scroll->scrollRectToVisible(button->convertRectToView(button->bounds(), scroll));
    }
  }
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
  // Picks use the position in this list as the button index, so buildPanel() must make the buttons
  // in index order from 0.
  buttons_.push_back(button);
  return button;
}

void ModalChoice::buttonTapped(long index) {
  if (!overlay_ || dismissing_) return;
  auto keep = shared_from_this();
  didClickButton(index);
  // Does nothing if didClickButton() has already begun a dismissal; the index given there stands.
  dismissWithClickedButtonIndex(index, true);
}

void ModalChoice::dismissWithClickedButtonIndex(long index, bool animated) {
  if (!overlay_ || dismissing_) return;
  // Set before willDismiss(), so a dismissal requested from inside it is ignored.
  dismissing_ = true;
  auto keep = shared_from_this();
  willDismiss(index);
  std::weak_ptr<ModalChoice> weak = weak_from_this();
  ModalOverlay::dismiss(overlay_, animated, [weak, index] {
    auto choice = weak.lock();
    if (!choice) return;
    // Cleared before the callbacks, so isVisible() is already false in didDismiss() and the
    // handler.
    choice->overlay_.reset();
    choice->buttons_.clear();
    choice->pick_ = -1;
    choice->dismissing_ = false;
    choice->didDismiss(index);
    if (choice->dismissHandler_) {
      // The copy stays valid if the handler replaces itself through setDismissHandler() while
      // running.
      auto handler = choice->dismissHandler_;
      handler(index);
    }
    choice->keepAlive_.reset();
  });
}

}  // namespace ui
