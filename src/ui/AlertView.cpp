/*
 * Lays out an alert as one column of title, message, optional text field and buttons, and passes
 * the button and dismissal hooks on to a weakly held delegate. Both texts are cut to an excerpt on
 * construction. buildPanel then measures them, shortens them to the window's room and only after
 * that gives out vertical positions, so its spacing numbers appear twice, in the room sum and in
 * the layout, and must be changed together.
 */
#include "ui/AlertView.h"

#include <algorithm>
#include <cmath>

#include "ui/Label.h"
#include "ui/ModalOverlay.h"
#include "ui/TextField.h"
#include "ui/TextMeasurer.h"
#include "ui/Window.h"
#include "ui/text/TextExcerpt.h"

namespace ui {
namespace {

constexpr double kTextFieldHeight = 30;
// The room the panel leaves at the window's top and bottom.
constexpr double kScreenMargin = 10;
// A title's lines at most.
constexpr int kTitleLines = 3;

const Font& titleFont() {
  static const Font font = Font::boldSystemFont(17);
  return font;
}

const Font& messageFont() {
  static const Font font = Font::systemFont(13);
  return font;
}

// Whether each of `titles` fits a button half the panel wide.
bool fitHalfWidth(const std::vector<std::string>& titles) {
  // Half of the 270 wide panel less the 0.5 hairline is 134.75; taking off 16 for padding leaves
  // 118.75 for a title. The height of 1e6 stands for no limit, so only the width decides.
  auto measurer = TextMeasurer::current();
  double half = (AlertView::kWidth - 0.5) / 2 - 16;
  for (const std::string& title : titles) {
    if (measurer->sizeOfText(title, Font::boldSystemFont(17), {0, 1e6}).width > half) return false;
  }
  return true;
}

}  // namespace

AlertView::AlertView(std::string title, std::string message,
                     std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : title_(textExcerpt(title, kMaxMessageCharacters, kTitleLines)),
      message_(textExcerpt(message, kMaxMessageCharacters, kMaxMessageLines)),
      delegate_(std::move(delegate)) {
  // The cancel title goes in before the others and so gets index 0, which firstOtherButtonIndex
  // relies on.
  if (cancelButtonTitle) setCancelButtonIndex(appendButtonTitle(std::move(*cancelButtonTitle)));
  for (auto& t : otherButtonTitles) appendButtonTitle(std::move(t));
}

void AlertView::setAlertViewStyle(AlertViewStyle style) {
  style_ = style;
  // The field is made once and kept if the style goes back to Default; textFieldAtIndex then hides
  // it, and its text is there again when the style returns.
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
  // With cancel at 0 the others start at 1. An alert with only a cancel button has 1 < 1 false, so
  // the answer is -1 and defaultButtonIndex falls back to cancel.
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
  // Focus moves only after present succeeded, so a refused alert leaves the typing where it was.
  if (auto field = textFieldAtIndex(0)) field->becomeFirstResponder();
  return true;
}

std::shared_ptr<View> AlertView::buildPanel(Size screen) {
  auto panel = std::make_shared<View>(Rect(0, 0, kWidth, 0));
  panel->setBackgroundColor(Color::white(0.97));
  panel->setAccessibilityRole(AccessibilityRole::Alert);
  panel->setCornerRadius(8);
  panel->setClipsToBounds(true);
  const double inner = kWidth - 32;
  long count = numberOfButtons();
  std::vector<std::string> titles;
  for (long i = 0; i < count; ++i) titles.push_back(buttonTitleAtIndex(i));
  bool sideBySide = count == 2 && fitHalfWidth(titles);
  // Two short titles share one row; otherwise each button takes a row of its own. Each row counts
  // a 0.5 hairline above it.
  double buttonsHeight =
      sideBySide ? ModalOverlay::kButtonHeight + 0.5 : count * (ModalOverlay::kButtonHeight + 0.5);
  // 4 above the field, 30 for the field and 6 below make 40; without a field nothing is reserved.
  double fieldHeight = textFieldAtIndex(0) ? 4 + kTextFieldHeight + 6 : 0;

  std::shared_ptr<Label> labels[2];
  for (int part = 0; part < 2; ++part) {
    const std::string& text = part == 0 ? title_ : message_;
    if (text.empty()) continue;
    auto label = std::make_shared<Label>();
    label->setText(text);
    label->setFont(part == 0 ? titleFont() : messageFont());
    label->setNumberOfLines(part == 0 ? kTitleLines : 0);
    label->setTextAlignment(TextAlignment::Center);
    label->setLineBreakMode(part == 0 ? LineBreakMode::TruncateTail : LineBreakMode::WordWrap);
    label->setBackgroundColor(Color::clear());
    // Only the height matters here; the y of 0 is replaced once both texts have their final size.
    label->setFrame(Rect(16, 0, inner, label->sizeThatFits({inner, 1e6}).height));
    labels[part] = label;
  }
  // The panel stays inside the window with its buttons: a message taller than the room left
  // shows the lines that fit, the last one ending in an ellipsis, and so does the title when the
  // message's first line alone does not leave it room.
  double room = screen.height - 2 * kScreenMargin - (20 + 14 + fieldHeight + buttonsHeight);
  // Each text present is followed by a gap of 6, as in the layout loop below. The 20 and 14
  // already taken off are the space above the texts and above the buttons.
  for (const auto& label : labels) {
    if (label) room -= 6;
  }
  auto height = [&](int part) { return labels[part] ? labels[part]->frame().height() : 0.0; };
  // Shortens a text to the whole lines that fit in `most`: 50 with a line height of 16 gives 3
  // lines. At least one line stays, even when `most` is negative, because a line count of 0 is
  // what the message uses for no limit.
  auto cutTo = [&](int part, double most) {
    const auto& label = labels[part];
    double lineHeight = TextMeasurer::current()->lineHeight(label->font());
    if (label->frame().height() <= most || lineHeight <= 0) return;
    label->setNumberOfLines(std::max(1, static_cast<int>(std::floor(most / lineHeight))));
    label->setLineBreakMode(LineBreakMode::TruncateTail);
    label->setFrame(Rect(16, 0, inner, label->sizeThatFits({inner, 1e6}).height));
  };
  // The message gives way first, measured against the title's full height. The title is cut only
  // if the message, now perhaps down to one line, still leaves too little.
  if (labels[1]) cutTo(1, room - height(0));
  if (labels[0]) cutTo(0, room - height(1));
  double y = 20;
  for (const auto& label : labels) {
    if (!label) continue;
    label->setFrame(Rect(16, y, inner, label->frame().height()));
    panel->addSubview(label);
    y += label->frame().height() + 6;
  }
  if (auto field = textFieldAtIndex(0)) {
    field->setFrame(Rect(16, y + 4, inner, kTextFieldHeight));
    panel->addSubview(field);
    y += fieldHeight;
  }
  y += 14;
  // Hairlines between the message and the buttons show through the gaps between them.
  auto lines = std::make_shared<View>(Rect(0, y, kWidth, 0));
  lines->setBackgroundColor(Color::white(0.8));
  // Added before the buttons so that it lies beneath them; its height is still 0 and is set when
  // the last button's place is known.
  panel->addSubview(lines);
  for (long i = 0; i < count; ++i) {
    auto button = makeButton(i);
    if (sideBySide) {
      // Button 0 starts at x 0 and button 1 at 134.75 + 0.5 = 135.25. y stays put in this branch
      // since both share the row; it moves on once after the loop.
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
  // Centred on whole units: a 320 wide window gives x 25. The lower bound of 0 keeps the top of a
  // panel taller than the window in view.
  panel->setFrame(Rect(std::round((screen.width - kWidth) / 2),
                       std::max(0.0, std::round((screen.height - y) / 2)), kWidth, y));
  return panel;
}

void AlertView::didClickButton(long index) {
  // The locked pointer holds the delegate for the length of the call; a delegate that has gone is
  // skipped.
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
