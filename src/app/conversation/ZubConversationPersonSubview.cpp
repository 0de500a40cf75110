/*
 * Shows a person answer as a recycled card: viewForAnswer takes a card from the shared pool and
 * fill overwrites both texts and the picture from the answer's main entity. The constructor sets
 * places and colours once, so fill has to reset everything that depends on the answer, including
 * what the new one lacks.
 */
#include "app/conversation/ZubConversationPersonSubview.h"

#include <algorithm>
#include <string>

#include "app/ZubColors.h"
#include "app/cells/ZubEntityImageText.h"
#include "app/conversation/ZubConversationSubview.h"
#include "app/conversation/ZubConversationSubviewPool.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubEntity.h"

namespace {

// Text starts at x 11, so it ends at 176 at the latest, 11 points short of the picture at 187.
constexpr double kTextWidth = 165;
constexpr int kTextLines = 3;

ZubConversationSubviewPool<ZubConversationPersonSubview>& pool() {
  static ZubConversationSubviewPool<ZubConversationPersonSubview> cards;
  return cards;
}

std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, double size) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setFont(ui::Font::fontWithName("HelveticaNeue-Light", size));
  label->setTextColor(ui::Color::white());
  label->setBackgroundColor(ZubColors::zubGreyBlackColor());
  label->setNumberOfLines(kTextLines);
  label->setLineBreakMode(ui::LineBreakMode::TruncateTail);
  label->setContentMode(ui::ContentMode::Top);
  return label;
}

// Puts `text` into `label` at `origin`, sized to the text wrapped at kTextWidth.
void setFitted(ui::Label& label, ui::Point origin, const std::string& text) {
  // The text must be in the label before sizeThatFits measures it. A text 90 points wide then gets
  // a frame of 90, while a wider result is held to 165.
  label.setFrame(ui::Rect(origin.x, origin.y, kTextWidth, 100));
  label.setText(text);
  ui::Size size = label.sizeThatFits({kTextWidth, 100});
  label.setFrame(ui::Rect(origin.x, origin.y, std::min(size.width, kTextWidth), size.height));
}

}  // namespace

std::shared_ptr<ZubConversationPersonSubview> ZubConversationPersonSubview::viewForAnswer(
    ZubAnswer& answer) {
  auto card = pool().take(ui::Rect(0, 0, ZubConversationSubview::kWidth, height()));
  card->fill(answer);
  return card;
}

size_t ZubConversationPersonSubview::poolSize() { return pool().size(); }

ZubConversationPersonSubview::ZubConversationPersonSubview(const ui::Rect& frame)
    : ui::View(frame) {
  ui::View::setBackgroundColor(ZubColors::zubGreyBlackColor());
  titleLabel_ = makeLabel(ui::Rect(11, 11, kTextWidth, 100), 18);
  subTitleLabel_ = makeLabel(ui::Rect(11, 91, kTextWidth, 100), 12);
  imageView_ = std::make_shared<ui::ImageView>(ui::Rect(187, 0, 114, 154));
  imageView_->setBackgroundColor(ZubColors::zubGreyBlackColor());
  imageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
  imageView_->setClipsToBounds(true);
  addSubview(titleLabel_);
  addSubview(subTitleLabel_);
  addSubview(imageView_);
}

void ZubConversationPersonSubview::setBackgroundColor(const ui::Color& color) {
  (void)color;
  // Naming the base class matters: an unqualified call would come back here without end.
  ui::View::setBackgroundColor(ZubColors::zubGreyBlackColor());
}

void ZubConversationPersonSubview::fill(ZubAnswer& answer) {
  auto main = answer.mainEntity();
  // A missing entity and a missing property both give an empty text, which clears what a reused
  // card showed before.
  auto property = [&main](const char* name) {
    return main ? main->propertyNamed(name).value_or("") : std::string();
  };
  setFitted(*titleLabel_, {11, 11}, property("widgetTitle"));
  setFitted(*subTitleLabel_, {11, 91}, property("widgetSubtitle"));
  // Called even without a URL, because a reused image view may still hold the previous answer's
  // picture.
  ZubEntityImageText::show(main ? main->imageURL() : std::nullopt, imageView_, nullptr);
}
