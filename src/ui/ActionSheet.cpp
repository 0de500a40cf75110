#include "ui/ActionSheet.h"

#include "ui/Label.h"
#include "ui/ModalOverlay.h"
#include "ui/Window.h"

namespace ui {
namespace {

const Color kButtonColor = Color::rgba(0, 0.48, 1);
const Color kDestructiveColor = Color::rgba(1, 0.23, 0.19);
constexpr double kMargin = 8;
constexpr double kGap = 8;

}  // namespace

ActionSheet::ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
                         std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> destructiveButtonTitle,
                         std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), delegate_(std::move(delegate)) {
  if (destructiveButtonTitle) {
    destructiveIndex_ = 0;
    buttonTitles_.push_back(std::move(*destructiveButtonTitle));
  }
  if (!otherButtonTitles.empty()) firstOther_ = numberOfButtons();
  for (auto& t : otherButtonTitles) buttonTitles_.push_back(std::move(t));
  if (cancelButtonTitle) {
    cancelIndex_ = numberOfButtons();
    buttonTitles_.push_back(std::move(*cancelButtonTitle));
  }
}

ActionSheet::~ActionSheet() {
  if (overlay_) overlay_->removeFromSuperview();
}

std::string ActionSheet::buttonTitleAtIndex(long index) const {
  if (index < 0 || index >= numberOfButtons()) return "";
  return buttonTitles_[static_cast<size_t>(index)];
}

long ActionSheet::firstOtherButtonIndex() const { return firstOther_; }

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
    double h = label->sizeThatFits({width - 32, 1e6}).height + 28;
    label->setFrame(Rect(0, 0, width, h));
    group->addSubview(label);
    y = h + 0.5;
  }
  buttons_.clear();
  double cancelY = 0;
  for (long i = 0; i < numberOfButtons(); ++i) {
    const Color& color = i == destructiveIndex_ ? kDestructiveColor : kButtonColor;
    auto button =
        ModalOverlay::makeButton(buttonTitles_[static_cast<size_t>(i)], color, i == cancelIndex_);
    std::weak_ptr<ActionSheet> weak = weak_from_this();
    button->addTarget(
        [weak, i](Control&, const Event*) {
          if (auto sheet = weak.lock()) sheet->buttonTapped(i);
        },
        ControlEventTouchUpInside);
    if (i == cancelIndex_) {
      cancelY = y - 0.5 + kGap;
      button->setCornerRadius(4);
      button->setFrame(Rect(0, cancelY, width, ModalOverlay::kButtonHeight));
      panel->addSubview(button);
    } else {
      button->setFrame(Rect(0, y, width, ModalOverlay::kButtonHeight));
      group->addSubview(button);
      y += ModalOverlay::kButtonHeight + 0.5;
    }
    buttons_.push_back(button);
  }
  double groupHeight = std::max(0.0, y - 0.5);
  group->setFrame(Rect(0, 0, width, groupHeight));
  double height = cancelIndex_ >= 0 ? cancelY + ModalOverlay::kButtonHeight : groupHeight;
  panel->setFrame(Rect(kMargin, screen.height - kMargin - height, width, height));
  return panel;
}

bool ActionSheet::showInView(const std::shared_ptr<View>& view) {
  Window* window = view ? view->window() : nullptr;
  if (window == nullptr || overlay_) return false;
  dismissing_ = false;
  overlay_ = ModalOverlay::present(*window, buildPanel(window->bounds().size), true);
  keepAlive_ = shared_from_this();
  return true;
}

void ActionSheet::buttonTapped(long index) {
  if (!overlay_ || dismissing_) return;
  auto keep = shared_from_this();
  if (auto d = delegate()) d->actionSheetClickedButtonAtIndex(*this, index);
  dismissWithClickedButtonIndex(index, true);
}

void ActionSheet::dismissWithClickedButtonIndex(long index, bool animated) {
  if (!overlay_ || dismissing_) return;
  dismissing_ = true;
  auto keep = shared_from_this();
  if (auto d = delegate()) d->actionSheetWillDismissWithButtonIndex(*this, index);
  std::weak_ptr<ActionSheet> weak = weak_from_this();
  ModalOverlay::dismiss(overlay_, animated, [weak, index] {
    auto sheet = weak.lock();
    if (!sheet) return;
    sheet->overlay_.reset();
    sheet->buttons_.clear();
    sheet->dismissing_ = false;
    if (auto d = sheet->delegate()) d->actionSheetDidDismissWithButtonIndex(*sheet, index);
    if (sheet->dismissHandler_) {
      auto handler = sheet->dismissHandler_;
      handler(index);
    }
    sheet->keepAlive_.reset();
  });
}

}  // namespace ui
