#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Button.h"
#include "ui/View.h"

namespace ui {

class Window;

// What an alert and an action sheet share: titled buttons numbered from 0, shown on a panel over
// the dimmed window (ModalOverlay), one of which dismisses it. A tap on a button tells the kind's
// didClickButton, then willDismiss, and when the overlay has gone didDismiss and the dismiss
// handler, each with the button's index. While shown the object keeps itself alive. The kind
// places the panel and its buttons (buildPanel) and tells its own delegate.
//
// While it shows it holds the keyboard: Return chooses the button picked with the keys, else the
// default button (defaultButtonIndex); Escape chooses the cancel button (a lone button counts as
// one) or, without one, dismisses it with index -1; the arrows and Tab pick among the enabled
// buttons (a focus ring shows the pick, and the list scrolls to it), starting beside
// keyboardStartIndex, and Space chooses the pick. Main loop only.
class ModalChoice : public std::enable_shared_from_this<ModalChoice> {
 public:
  virtual ~ModalChoice();

  // Called with the button index after the delegate's didDismiss.
  void setDismissHandler(std::function<void(long)> handler) {
    dismissHandler_ = std::move(handler);
  }

  long numberOfButtons() const { return static_cast<long>(buttonTitles_.size()); }
  // The title of a button; "" for an index out of range.
  std::string buttonTitleAtIndex(long index) const;
  // -1 when there is none.
  long cancelButtonIndex() const { return cancelIndex_; }

  bool isVisible() const { return overlay_ != nullptr; }
  // Takes the panel away as if the button `index` had been chosen (any index, -1 included),
  // without telling didClickButton.
  void dismissWithClickedButtonIndex(long index, bool animated);

  // The shown buttons by index (for tests and hosts); empty while hidden.
  const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }
  // The button picked with the keys; -1 for none.
  long keyboardPick() const { return pick_; }

 protected:
  // The colour of a button's title unless the kind gives another.
  inline static const Color kButtonColor = Color::rgba(0, 0.48, 1);

  ModalChoice() = default;

  // Adds a button title after the others; returns its index.
  long appendButtonTitle(std::string title);
  void setCancelButtonIndex(long index) { cancelIndex_ = index; }

  // Shows the panel over `window`; false when it already shows.
  bool present(Window& window);
  // The panel for a screen of `screen` size, placed in window coordinates, with the buttons made
  // by makeButton() on it.
  virtual std::shared_ptr<View> buildPanel(Size screen) = 0;
  // A button for `index` (its title, bold for the cancel button) whose tap chooses it; it is
  // added to buttons(). The caller places it.
  std::shared_ptr<Button> makeButton(long index, const Color& titleColor = kButtonColor);

  // The button Return chooses when none is picked; -1: none.
  virtual long defaultButtonIndex() const { return -1; }
  // The button the keys' first pick moves on from (the list's chosen entry); -1: none, so that
  // the first pick is the first (or last) button.
  virtual long keyboardStartIndex() const { return -1; }

  virtual void didClickButton(long index) = 0;
  virtual void willDismiss(long index) = 0;
  virtual void didDismiss(long index) = 0;

 private:
  void buttonTapped(long index);
  bool handleKey(const KeyEvent& event);
  // Picks the next enabled button after (or before) the pick.
  void movePick(bool forward);
  void setPick(long index);

  std::vector<std::string> buttonTitles_;
  long cancelIndex_ = -1;
  std::function<void(long)> dismissHandler_;
  std::shared_ptr<View> overlay_;
  std::vector<std::shared_ptr<Button>> buttons_;
  std::shared_ptr<ModalChoice> keepAlive_;
  bool dismissing_ = false;
  long pick_ = -1;
};

}  // namespace ui
