#include "ui/AlertView.h"

#include <algorithm>
#include <cmath>

#include "ui/Label.h"
#include "ui/ModalOverlay.h"
#include "ui/Window.h"

namespace ui {
namespace {

const Color kButtonColor = Color::rgba(0, 0.48, 1);

}  // namespace

AlertView::AlertView(std::string title, std::string message,
                     std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(std::move(delegate)) {
  if (cancelButtonTitle) {
    cancelIndex_ = 0;
    buttonTitles_.push_back(std::move(*cancelButtonTitle));
  }
  for (auto& t : otherButtonTitles) buttonTitles_.push_back(std::move(t));
}

AlertView::~AlertView() {
  if (overlay_) overlay_->removeFromSuperview();
}

long AlertView::addButtonWithTitle(const std::string& title) {
  buttonTitles_.push_back(title);
  return numberOfButtons() - 1;
}

std::string AlertView::buttonTitleAtIndex(long index) const {
  if (index < 0 || index >= numberOfButtons()) return "";
  return buttonTitles_[static_cast<size_t>(index)];
}

long AlertView::firstOtherButtonIndex() const {
  long first = cancelIndex_ == 0 ? 1 : 0;
  return first < numberOfButtons() ? first : -1;
}

bool AlertView::show() {
  auto window = Window::keyWindow();
  return window && showInWindow(*window);
}

std::shared_ptr<View> AlertView::buildPanel(Size screen) {
  auto panel = std::make_shared<View>(Rect(0, 0, kWidth, 0));
  panel->setBackgroundColor(Color::white(0.97));
  panel->setCornerRadius(8);
  panel->setClipsToBounds(true);
  double y = 20, inner = kWidth - 32;
  for (int part = 0; part < 2; ++part) {
    const std::string& text = part == 0 ? title_ : message_;
    if (text.empty()) continue;
    auto label = std::make_shared<Label>();
    label->setText(text);
    label->setFont(part == 0 ? Font::boldSystemFont(17) : Font::systemFont(13));
    label->setNumberOfLines(0);
    label->setTextAlignment(TextAlignment::Center);
    label->setLineBreakMode(LineBreakMode::WordWrap);
    label->setBackgroundColor(Color::clear());
    Size fit = label->sizeThatFits({inner, 1e6});
    label->setFrame(Rect(16, y, inner, fit.height));
    panel->addSubview(label);
    y += fit.height + 6;
  }
  y += 14;
  buttons_.clear();
  long count = numberOfButtons();
  // Hairlines between the message and the buttons show through the gaps between them.
  auto lines = std::make_shared<View>(Rect(0, y, kWidth, 0));
  lines->setBackgroundColor(Color::white(0.8));
  panel->addSubview(lines);
  bool sideBySide = count == 2;
  for (long i = 0; i < count; ++i) {
    auto button = ModalOverlay::makeButton(buttonTitles_[static_cast<size_t>(i)], kButtonColor,
                                           i == cancelIndex_);
    std::weak_ptr<AlertView> weak = weak_from_this();
    button->addTarget(
        [weak, i](Control&, const Event*) {
          if (auto alert = weak.lock()) alert->buttonTapped(i);
        },
        ControlEventTouchUpInside);
    if (sideBySide) {
      double half = (kWidth - 0.5) / 2;
      button->setFrame(Rect(i * (half + 0.5), y + 0.5, half, ModalOverlay::kButtonHeight));
    } else {
      button->setFrame(Rect(0, y + 0.5, kWidth, ModalOverlay::kButtonHeight));
      y += ModalOverlay::kButtonHeight + 0.5;
    }
    panel->addSubview(button);
    buttons_.push_back(button);
  }
  if (sideBySide) y += ModalOverlay::kButtonHeight + 0.5;
  lines->setFrame(Rect(0, lines->frame().y(), kWidth, y - lines->frame().y()));
  panel->setFrame(Rect(std::round((screen.width - kWidth) / 2), std::round((screen.height - y) / 2),
                       kWidth, y));
  return panel;
}

bool AlertView::showInWindow(Window& window) {
  if (overlay_) return false;
  dismissing_ = false;
  overlay_ = ModalOverlay::present(window, buildPanel(window.bounds().size), true);
  keepAlive_ = shared_from_this();
  return true;
}

void AlertView::buttonTapped(long index) {
  if (!overlay_ || dismissing_) return;
  auto keep = shared_from_this();
  if (auto d = delegate()) d->alertViewClickedButtonAtIndex(*this, index);
  dismissWithClickedButtonIndex(index, true);
}

void AlertView::dismissWithClickedButtonIndex(long index, bool animated) {
  if (!overlay_ || dismissing_) return;
  dismissing_ = true;
  auto keep = shared_from_this();
  if (auto d = delegate()) d->alertViewWillDismissWithButtonIndex(*this, index);
  std::weak_ptr<AlertView> weak = weak_from_this();
  ModalOverlay::dismiss(overlay_, animated, [weak, index] {
    auto alert = weak.lock();
    if (!alert) return;
    alert->overlay_.reset();
    alert->buttons_.clear();
    alert->dismissing_ = false;
    if (auto d = alert->delegate()) d->alertViewDidDismissWithButtonIndex(*alert, index);
    if (alert->dismissHandler_) {
      auto handler = alert->dismissHandler_;
      handler(index);
    }
    alert->keepAlive_.reset();
  });
}

}  // namespace ui
