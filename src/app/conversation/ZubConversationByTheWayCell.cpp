#include "app/conversation/ZubConversationByTheWayCell.h"

#include "app/models/ZubByTheWay.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TextMeasurer.h"

namespace {

constexpr double kOneLineHeight = 44;
constexpr double kTwoLineHeight = 56;
constexpr double kFirstY = 6;
constexpr double kGap = 13;

bool fitsOneLine(const std::string& text) {
  ui::Size size = ui::TextMeasurer::current()->sizeOfText(
      text, ui::Font::systemFont(13), {ZubConversationByTheWayCell::kTextWidth, 400});
  return size.height < 22;
}

}  // namespace

ZubConversationByTheWayCell::ZubConversationByTheWayCell() : ui::TableViewCell(kReuseIdentifier) {
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  setBackgroundColor(ui::Color::white());
}

std::string ZubConversationByTheWayCell::textOfByTheWay(ZubByTheWay& item) {
  std::string text = item.text().value_or("");
  return text.empty() ? item.question().value_or("") : text;
}

double ZubConversationByTheWayCell::bubbleHeightForText(const std::string& text) {
  return fitsOneLine(text) ? kOneLineHeight : kTwoLineHeight;
}

double ZubConversationByTheWayCell::heightForByTheWays(
    const std::vector<std::shared_ptr<ZubByTheWay>>& items) {
  double height = 0;
  for (const auto& item : items) height += bubbleHeightForText(textOfByTheWay(*item)) + kGap;
  return height;
}

void ZubConversationByTheWayCell::configure(
    const std::vector<std::shared_ptr<ZubByTheWay>>& items) {
  for (const auto& view : std::vector(contentView()->subviews())) view->removeFromSuperview();
  auto bubbleImage = ui::Image::named("btw-only")->stretchable(12, 12);
  auto chevron = ui::Image::named("chevron");
  double y = kFirstY;
  std::string spoken;
  for (const auto& item : items) {
    std::string text = textOfByTheWay(*item);
    bool oneLine = fitsOneLine(text);
    double height = oneLine ? kOneLineHeight : kTwoLineHeight;
    auto bubble = std::make_shared<ui::ImageView>(bubbleImage);
    bubble->setFrame(ui::Rect(8, y, 304, height));
    auto label =
        std::make_shared<ui::Label>(oneLine ? ui::Rect(11, (height - 21) / 2, kTextWidth, 21)
                                            : ui::Rect(11, (height - 36) / 2, kTextWidth, 36));
    label->setText(text);
    label->setFont(ui::Font::systemFont(oneLine ? 15 : 13));
    label->setNumberOfLines(oneLine ? 1 : 2);
    label->setTextColor(ui::Color::white());
    label->setBackgroundColor(ui::Color::clear());
    label->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    if (oneLine) {
      label->setAdjustsFontSizeToFitWidth(true);
      label->setMinimumFontSize(13);
    }
    bubble->addSubview(label);
    if (chevron) {
      auto arrow = std::make_shared<ui::ImageView>(chevron);
      ui::Size size = chevron->size();
      arrow->setFrame(ui::Rect(280, (height - size.height) / 2, size.width, size.height));
      bubble->addSubview(arrow);
    }
    contentView()->addSubview(bubble);
    y += height + kGap;
    if (!spoken.empty()) spoken += "\n";
    spoken += text;
  }
  setAccessibilityLabel(spoken);
}
