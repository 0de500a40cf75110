#include "app/conversation/ZubUnsolicitedByTheWayButton.h"

#include "app/cells/ZubTableCellImageView.h"
#include "app/models/ZubByTheWay.h"
#include "ui/Image.h"
#include "ui/TextMeasurer.h"

namespace {

bool fitsOneLine(const std::string& text) {
  ui::Size size = ui::TextMeasurer::current()->sizeOfText(
      text, ui::Font::systemFont(13), {ZubUnsolicitedByTheWayButton::kTextWidth, 400});
  return size.height < 22;
}

std::shared_ptr<ui::Image> bubbleArt(const char* name) {
  auto art = ui::Image::named(name);
  return art ? art->stretchable(12, 12) : nullptr;
}

}  // namespace

std::string ZubUnsolicitedByTheWayButton::textOfByTheWay(ZubByTheWay& item) {
  std::string text = item.text().value_or("");
  return text.empty() ? item.question().value_or("") : text;
}

std::shared_ptr<ZubUnsolicitedByTheWayButton>
ZubUnsolicitedByTheWayButton::buttonForUnsolicitedByTheWay(ZubByTheWay& item) {
  std::string text = textOfByTheWay(item);
  auto button = std::make_shared<ZubUnsolicitedByTheWayButton>(
      text, fitsOneLine(text) ? kOneLineHeight : kTwoLineHeight);
  if (auto chevron = ui::Image::named("chevron")) {
    auto arrow = std::make_shared<ZubTableCellImageView>(chevron);
    arrow->setHighlightedImage(ui::Image::named("chevron-highlight"));
    ui::Size size = chevron->size();
    arrow->setFrame(ui::Rect(271, (button->height() - size.height) / 2, size.width, size.height));
    arrow->setParentCellButton(button);
    button->addSubview(arrow);
  }
  return button;
}

ZubUnsolicitedByTheWayButton::ZubUnsolicitedByTheWayButton(const std::string& text, double height)
    : ZubTableCellButton(ui::Rect(0, 0, kWidth, height)) {
  setBackgroundImage(bubbleArt("btw-only"), ui::ControlStateNormal);
  setBackgroundImage(bubbleArt("btw-only-highlight"), ui::ControlStateHighlighted);
  setAdjustsImageWhenHighlighted(false);
  bool oneLine = height == kOneLineHeight;
  textLabel_ =
      std::make_shared<ui::Label>(oneLine ? ui::Rect(11, (height - 21) / 2, kTextWidth, 21)
                                          : ui::Rect(11, (height - 36) / 2, kTextWidth, 36));
  textLabel_->setText(text);
  textLabel_->setFont(ui::Font::systemFont(oneLine ? 15 : 13));
  textLabel_->setNumberOfLines(oneLine ? 1 : 2);
  textLabel_->setTextColor(ui::Color::white());
  textLabel_->setBackgroundColor(ui::Color::clear());
  textLabel_->setLineBreakMode(ui::LineBreakMode::TruncateTail);
  if (oneLine) {
    textLabel_->setAdjustsFontSizeToFitWidth(true);
    textLabel_->setMinimumFontSize(13);
  }
  addSubview(textLabel_);
  setAccessibilityLabel(text);
}
