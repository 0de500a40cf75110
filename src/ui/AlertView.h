#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/ModalChoice.h"
#include "ui/View.h"

namespace ui {

class AlertView;
class TextField;
class Window;

// What an alert asks besides a choice: nothing, or one line of text.
enum class AlertViewStyle { Default, PlainTextInput };

// Told when the user chooses a button of an alert and when the alert goes away. Main loop only.
class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(AlertView& alert, long index) {
    (void)alert, (void)index;
  }
  virtual void alertViewWillDismissWithButtonIndex(AlertView& alert, long index) {
    (void)alert, (void)index;
  }
  virtual void alertViewDidDismissWithButtonIndex(AlertView& alert, long index) {
    (void)alert, (void)index;
  }
};

// A message in a box over the dimmed screen with buttons, one of which dismisses it. Buttons are
// numbered from 0: the cancel button first (when given), then the others in order. A tap on a
// button tells the delegate clickedButtonAtIndex, then willDismiss, and when the box has faded
// out didDismiss and the dismiss handler, each with the button's index. Return chooses the first
// other button (else the cancel button), Escape the cancel button (ModalChoice). While shown the
// alert keeps itself alive. The delegate is a weak reference. A title or message of any length
// is kept to its beginning (kMaxMessageCharacters, kMaxMessageLines, then an ellipsis), and the
// panel always fits its window with its buttons: a message taller than the room shows the lines
// that fit. Main loop only.
//
//   auto alert = std::make_shared<AlertView>(title, message, std::weak_ptr<AlertViewDelegate>(),
//                                            "OK", std::vector<std::string>{});
//   alert->show();
class AlertView : public ModalChoice {
 public:
  static constexpr double kWidth = 270;
  // What of a message is kept (title() and message() return what is kept).
  static constexpr size_t kMaxMessageCharacters = 500;
  static constexpr size_t kMaxMessageLines = 20;

  AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
            std::optional<std::string> cancelButtonTitle,
            std::vector<std::string> otherButtonTitles);

  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // Adds a button after the others; returns its index.
  long addButtonWithTitle(const std::string& title) { return appendButtonTitle(title); }

  // With PlainTextInput a text field shows under the message and takes the typing while the
  // alert shows; set the style before showing.
  AlertViewStyle alertViewStyle() const { return style_; }
  void setAlertViewStyle(AlertViewStyle style);
  // The text field of a PlainTextInput alert (index 0), else null. It keeps its text after the
  // alert has gone.
  std::shared_ptr<TextField> textFieldAtIndex(long index) const;
  // -1 when there is none.
  long firstOtherButtonIndex() const;

  // Shows the alert in the key window; false when there is none or it already shows.
  bool show();
  bool showInWindow(Window& window);

 private:
  std::shared_ptr<View> buildPanel(Size screen) override;
  // The first other button (OK), else the cancel button.
  long defaultButtonIndex() const override;
  void didClickButton(long index) override;
  void willDismiss(long index) override;
  void didDismiss(long index) override;

  std::string title_;
  std::string message_;
  std::weak_ptr<AlertViewDelegate> delegate_;
  AlertViewStyle style_ = AlertViewStyle::Default;
  std::shared_ptr<TextField> textField_;
};

}  // namespace ui
