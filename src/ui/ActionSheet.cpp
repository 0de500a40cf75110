/*
 * Supplies what is particular to a sheet: the numbering of its buttons, the panel that holds them
 * and the forwarding of button events to the delegate. Showing it is left to present(), and the
 * overrides here are hooks of ModalChoice. Button indexes tie the parts together, since the
 * constructor assigns them and both the layout and the callbacks use them.
 */
#include "ui/ActionSheet.h"

#include "ui/Label.h"
#include "ui/ModalOverlay.h"
#include "ui/Window.h"

namespace ui {
namespace {

const Color kDestructiveColor = Color::rgba(1, 0.23, 0.19);
constexpr double kMargin = 8;
constexpr double kGap = 8;

}  // namespace

ActionSheet::ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
                         std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> destructiveButtonTitle,
                         std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), delegate_(std::move(delegate)) {
  // The order of appending fixes the indexes: with a destructive button, two others and a cancel
  // button they are 0, 1 and 2, and 3, and firstOther_ is 1.
  if (destructiveButtonTitle) {
    destructiveIndex_ = appendButtonTitle(std::move(*destructiveButtonTitle));
  }
  if (!otherButtonTitles.empty()) firstOther_ = numberOfButtons();
  for (auto& t : otherButtonTitles) appendButtonTitle(std::move(t));
  if (cancelButtonTitle) setCancelButtonIndex(appendButtonTitle(std::move(*cancelButtonTitle)));
}

std::shared_ptr<View> ActionSheet::buildPanel(Size screen) {
  double width = screen.width - 2 * kMargin;
  auto panel = std::make_shared<View>(Rect(kMargin, 0, width, 0));
  panel->setBackgroundColor(Color::clear());
  auto group = std::make_shared<View>(Rect(0, 0, width, 0));
  group->setBackgroundColor(Color::white(0.8));
  group->setCornerRadius(4);
  group->setClipsToBounds(true);
  panel->addSubview(group);
  double y = 0;
  if (!title_.empty()) {
    auto label = std::make_shared<Label>();
    label->setText(title_);
    label->setFont(Font::systemFont(13));
    label->setTextColor(Color::gray());
    label->setNumberOfLines(0);
    label->setLineBreakMode(LineBreakMode::WordWrap);
    label->setTextAlignment(TextAlignment::Center);
    label->setBackgroundColor(Color::white(0.98));
    // The height of 1e6 stands for no limit, so the title wraps to as many lines as it needs.
    double h = label->sizeThatFits({width - 32, 1e6}).height + 28;
    label->setFrame(Rect(0, 0, width, h));
    group->addSubview(label);
    // The half point left free lets the group's background show as a separating line.
    y = h + 0.5;
  }
  double cancelY = 0;
  for (long i = 0; i < numberOfButtons(); ++i) {
    auto button = makeButton(i, i == destructiveIndex_ ? kDestructiveColor : kButtonColor);
    if (i == cancelButtonIndex()) {
      // Takes back the last separator before adding the gap. Without a title and with two buttons
      // of height h above, y is 2h + 1 and cancelY 2h + 8.5. This counts on the cancel button
      // coming last.
      cancelY = y - 0.5 + kGap;
      button->setCornerRadius(4);
      button->setFrame(Rect(0, cancelY, width, ModalOverlay::kButtonHeight));
      panel->addSubview(button);
    } else {
      button->setFrame(Rect(0, y, width, ModalOverlay::kButtonHeight));
      group->addSubview(button);
      y += ModalOverlay::kButtonHeight + 0.5;
    }
  }
  // With neither title nor grouped buttons y is 0, and the limit keeps the height from going
  // negative.
  double groupHeight = std::max(0.0, y - 0.5);
  group->setFrame(Rect(0, 0, width, groupHeight));
  double height = cancelButtonIndex() >= 0 ? cancelY + ModalOverlay::kButtonHeight : groupHeight;
  // Placed last, because the distance from the screen's bottom depends on the finished height.
  panel->setFrame(Rect(kMargin, screen.height - kMargin - height, width, height));
  return panel;
}

bool ActionSheet::showInView(const std::shared_ptr<View>& view) {
  Window* window = view ? view->window() : nullptr;
  return window != nullptr && present(*window);
}

// The delegate is locked anew for each event, so it may vanish between two of them, and it stays
// alive during the call.
void ActionSheet::didClickButton(long index) {
  if (auto d = delegate()) d->actionSheetClickedButtonAtIndex(*this, index);
}

void ActionSheet::willDismiss(long index) {
  if (auto d = delegate()) d->actionSheetWillDismissWithButtonIndex(*this, index);
}

void ActionSheet::didDismiss(long index) {
  if (auto d = delegate()) d->actionSheetDidDismissWithButtonIndex(*this, index);
}

}  // namespace ui
