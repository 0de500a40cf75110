#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/ModalChoice.h"
#include "ui/View.h"

namespace ui {

class ActionSheet;

// Told when the user chooses a button of an action sheet and when the sheet goes away.
// Main loop only.
class ActionSheetDelegate {
 public:
  virtual ~ActionSheetDelegate() = default;
  virtual void actionSheetClickedButtonAtIndex(ActionSheet& sheet, long index) {
    (void)sheet, (void)index;
  }
  virtual void actionSheetWillDismissWithButtonIndex(ActionSheet& sheet, long index) {
    (void)sheet, (void)index;
  }
  virtual void actionSheetDidDismissWithButtonIndex(ActionSheet& sheet, long index) {
    (void)sheet, (void)index;
  }
};

enum class ActionSheetStyle { Automatic = -1, Default = 0, BlackTranslucent = 2, BlackOpaque = 1 };

// A list of choices that rises from the bottom of the screen over a dimmed window. Buttons are
// numbered from 0: the destructive button first (when given, drawn red), then the others, then
// the cancel button (when given, set apart at the bottom). A tap on a button tells the delegate
// clickedButtonAtIndex, then willDismiss, and when the sheet has gone didDismiss and the dismiss
// handler, each with the button's index; code may dismiss it with any index, -1 included. While
// shown the sheet keeps itself alive. The delegate is a weak reference. Main loop only.
class ActionSheet : public ModalChoice {
 public:
  ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
              std::optional<std::string> cancelButtonTitle,
              std::optional<std::string> destructiveButtonTitle,
              std::vector<std::string> otherButtonTitles);

  const std::string& title() const { return title_; }
  std::shared_ptr<ActionSheetDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ActionSheetDelegate> delegate) { delegate_ = std::move(delegate); }
  ActionSheetStyle actionSheetStyle() const { return style_; }
  void setActionSheetStyle(ActionSheetStyle style) { style_ = style; }

  // -1 when there is none.
  long destructiveButtonIndex() const { return destructiveIndex_; }
  long firstOtherButtonIndex() const { return firstOther_; }

  // Shows the sheet over the window of `view`; false when the view is in no window or the sheet
  // already shows.
  bool showInView(const std::shared_ptr<View>& view);

 private:
  std::shared_ptr<View> buildPanel(Size screen) override;
  void didClickButton(long index) override;
  void willDismiss(long index) override;
  void didDismiss(long index) override;

  std::string title_;
  std::weak_ptr<ActionSheetDelegate> delegate_;
  long destructiveIndex_ = -1;
  long firstOther_ = -1;
  ActionSheetStyle style_ = ActionSheetStyle::Default;
};

}  // namespace ui
