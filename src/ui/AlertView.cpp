#include "ui/AlertView.h"

#include <algorithm>
#include <cmath>

#include "ui/Label.h"
#include "ui/ModalOverlay.h"
#include "ui/TextField.h"
#include "ui/Window.h"

namespace ui {
namespace {

constexpr double kTextFieldHeight = 30;

}  // namespace

AlertView::AlertView(std::string title, std::string message,
                     std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(std::move(delegate)) {
  if (cancelButtonTitle) setCancelButtonIndex(appendButtonTitle(std::move(*cancelButtonTitle)));
  for (auto& t : otherButtonTitles) appendButtonTitle(std::move(t));
}

void AlertView::setAlertViewStyle(AlertViewStyle style) {
  style_ = style;
  if (style_ == AlertViewStyle::PlainTextInput && !textField_) {
    textField_ = std::make_shared<TextField>(Rect(0, 0, kWidth - 32, kTextFieldHeight));
    textField_->setBorderStyle(TextBorderStyle::Line);
    textField_->setFont(Font::systemFont(15));
    textField_->setBackgroundColor(Color::white());
  }
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(long index) const {
  return index == 0 && style_ == AlertViewStyle::PlainTextInput ? textField_ : nullptr;
}

long AlertView::firstOtherButtonIndex() const {
  long first = cancelButtonIndex() == 0 ? 1 : 0;
  return first < numberOfButtons() ? first : -1;
}

long AlertView::defaultButtonIndex() const {
  long other = firstOtherButtonIndex();
  return other >= 0 ? other : cancelButtonIndex();
}

bool AlertView::show() {
  auto window = Window::keyWindow();
  return window && showInWindow(*window);
}

bool AlertView::showInWindow(Window& window) {
  if (!present(window)) return false;
  if (auto field = textFieldAtIndex(0)) field->becomeFirstResponder();
  return true;
}

std::shared_ptr<View> AlertView::buildPanel(Size screen) {
  auto panel = std::make_shared<View>(Rect(0, 0, kWidth, 0));
  panel->setBackgroundColor(Color::white(0.97));
  panel->setAccessibilityRole(AccessibilityRole::Alert);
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
  if (auto field = textFieldAtIndex(0)) {
    field->setFrame(Rect(16, y + 4, inner, kTextFieldHeight));
    panel->addSubview(field);
    y += 4 + kTextFieldHeight + 6;
  }
  y += 14;
  long count = numberOfButtons();
  // Hairlines between the message and the buttons show through the gaps between them.
  auto lines = std::make_shared<View>(Rect(0, y, kWidth, 0));
  lines->setBackgroundColor(Color::white(0.8));
  panel->addSubview(lines);
  bool sideBySide = count == 2;
  for (long i = 0; i < count; ++i) {
    auto button = makeButton(i);
    if (sideBySide) {
      double half = (kWidth - 0.5) / 2;
      button->setFrame(Rect(i * (half + 0.5), y + 0.5, half, ModalOverlay::kButtonHeight));
    } else {
      button->setFrame(Rect(0, y + 0.5, kWidth, ModalOverlay::kButtonHeight));
      y += ModalOverlay::kButtonHeight + 0.5;
    }
    panel->addSubview(button);
  }
  if (sideBySide) y += ModalOverlay::kButtonHeight + 0.5;
  lines->setFrame(Rect(0, lines->frame().y(), kWidth, y - lines->frame().y()));
  panel->setFrame(Rect(std::round((screen.width - kWidth) / 2), std::round((screen.height - y) / 2),
                       kWidth, y));
  return panel;
}

void AlertView::didClickButton(long index) {
  if (auto d = delegate()) d->alertViewClickedButtonAtIndex(*this, index);
}

void AlertView::willDismiss(long index) {
  // Typing goes back where it went before the alert.
  if (textField_ && textField_->isFirstResponder()) textField_->resignFirstResponder();
  if (auto d = delegate()) d->alertViewWillDismissWithButtonIndex(*this, index);
}

void AlertView::didDismiss(long index) {
  if (auto d = delegate()) d->alertViewDidDismissWithButtonIndex(*this, index);
}

}  // namespace ui
