/*
 * Builds the clock card once and refills it for one answer after another. viewForAnswer takes a
 * card from the shared pool, fill writes the texts of the question's and the main entity's
 * properties into the labels, and placeSeparator then sets the dots by the width of the new
 * digits. A pooled card still holds its last answer's texts, so fill has to set all five labels,
 * to empty text where a property is missing.
 */
#include "app/conversation/ZubConversationTimeSubview.h"

#include <algorithm>

#include "app/ZubColors.h"
#include "app/conversation/ZubConversationSubview.h"
#include "app/conversation/ZubConversationSubviewPool.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubEntity.h"
#include "app/models/ZubQuestionEntity.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/TextMeasurer.h"

namespace {

// The clock's separator: two dots, drawn between the hours and the minutes as they are written.
constexpr double kSeparatorTop = 72;

ZubConversationSubviewPool<ZubConversationTimeSubview>& pool() {
  // One pool for the whole process, made on first use.
  static ZubConversationSubviewPool<ZubConversationTimeSubview> cards;
  return cards;
}

std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, const ui::Font& font,
                                     const ui::Color& color) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setFont(font);
  label->setTextColor(color);
  label->setBackgroundColor(ui::Color::clear());
  return label;
}

}  // namespace

std::shared_ptr<ZubConversationTimeSubview> ZubConversationTimeSubview::viewForAnswer(
    ZubAnswer& answer) {
  auto card = pool().take(ui::Rect(0, 0, ZubConversationSubview::kWidth, height()));
  card->fill(answer);
  return card;
}

size_t ZubConversationTimeSubview::poolSize() { return pool().size(); }

ZubConversationTimeSubview::ZubConversationTimeSubview(const ui::Rect& frame) : ui::View(frame) {
  setBackgroundColor(ZubColors::zubBlackColor());
  // The background goes in first, so that the labels added after it lie on top.
  addSubview(std::make_shared<ui::ImageView>(ui::Image::named("time-background")));

  titleLabel_ = makeLabel(ui::Rect(11, 11, 282, 23),
                          ui::Font::fontWithName("HelveticaNeue-Light", 18), ui::Color::white());
  subTitleLabel_ = makeLabel(ui::Rect(11, 102, 100, 40),
                             ui::Font::fontWithName("HelveticaNeue-Light", 15), ui::Color::white());
  subTitleLabel_->setNumberOfLines(2);
  amLabel_ = makeLabel(ui::Rect(243, 36, 37, 23), ui::Font::fontWithName("ArialMT", 11),
                       ZubColors::zubMidGreyColor());
  amLabel_->setTextAlignment(ui::TextAlignment::Right);
  ui::Color gradient = ui::Color::patternImage(ui::Image::named("time-gradient"));
  hoursLabel_ =
      makeLabel(ui::Rect(116, 62, 74, 54), ui::Font::fontWithName("Arial-BoldMT", 64), gradient);
  hoursLabel_->setTextAlignment(ui::TextAlignment::Center);
  minutesLabel_ =
      makeLabel(ui::Rect(206, 62, 74, 54), ui::Font::fontWithName("Arial-BoldMT", 64), gradient);
  minutesLabel_->setTextAlignment(ui::TextAlignment::Center);
  for (const auto& label : {titleLabel_, subTitleLabel_, amLabel_, hoursLabel_, minutesLabel_}) {
    addSubview(label);
  }
  separatorView_ = std::make_shared<ui::ImageView>(ui::Image::named("time-separator"));
  // Hidden until placeSeparator finds both an hour and a minute to stand between.
  separatorView_->setHidden(true);
  addSubview(separatorView_);
}

void ZubConversationTimeSubview::fill(ZubAnswer& answer) {
  auto questions = answer.questionEntities();
  // The title names a place only when the question has exactly one entity; with none, or several,
  // it is emptied.
  titleLabel_->setText(questions.size() == 1 && questions[0]
                           ? questions[0]->propertyNamed("name").value_or("")
                           : std::string());
  auto main = answer.mainEntity();
  // A missing main entity and a missing property both give empty text, which clears what a reused
  // card showed before.
  auto property = [&main](const char* name) {
    return main ? main->propertyNamed(name).value_or("") : std::string();
  };
  subTitleLabel_->setText(property("widgetSubtitle"));
  amLabel_->setText(property("am_pm"));
  hoursLabel_->setText(property("hour"));
  minutesLabel_->setText(property("minute"));
  // This comes last because it measures the hour and minute texts set just above.
  placeSeparator();
}

// The hours and the minutes are each centred in their own label, so the gap between them depends
// on how wide they are written ("9" and "42" leave more room on the left than "12" and "05"): the
// separator goes half-way between the end of the hours and the start of the minutes.
void ZubConversationTimeSubview::placeSeparator() {
  const std::string& hours = hoursLabel_->text();
  const std::string& minutes = minutesLabel_->text();
  separatorView_->setHidden(hours.empty() || minutes.empty());
  if (hours.empty() || minutes.empty()) return;
  auto measurer = ui::TextMeasurer::current();
  auto halfWidth = [&measurer](const ui::Label& label) {
    // Text wider than its label is counted as the label's 74 points, so the digits' edge is never
    // put outside the label.
    return std::min(measurer->widthOfText(label.text(), label.font()), label.frame().width()) / 2;
  };
  double hoursEnd = hoursLabel_->frame().midX() + halfWidth(*hoursLabel_);
  double minutesStart = minutesLabel_->frame().midX() - halfWidth(*minutesLabel_);
  ui::Rect separator = separatorView_->frame();
  // The label centres are at 153 and 243. With hours 36 wide and minutes 72 wide, the hours end at
  // 171 and the minutes start at 207; a separator 8 wide then goes to x = (171 + 207 - 8) / 2 =
  // 185, its centre at 189.
  separatorView_->setFrame(ui::Rect((hoursEnd + minutesStart - separator.width()) / 2,
                                    kSeparatorTop, separator.width(), separator.height()));
}
