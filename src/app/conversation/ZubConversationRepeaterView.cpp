/*
 * Measures, builds and lays out the question header of an answer's section. The height is computed
 * first from the texts, the view is created with it, and layoutSubviews later divides that same
 * height among bubble, date and flexible-match box, so the margins in both places have to change
 * together. Layout takes its decisions from what the setters left behind: the label texts, the
 * view's tag and the first-section flag. Taps go another way, from the stored full texts into a
 * weakly held text field.
 */
#include "app/conversation/ZubConversationRepeaterView.h"

#include <algorithm>
#include <cmath>

#include "app/ZubColors.h"
#include "app/models/ZubAnswer.h"
#include "platform/StringTable.h"
#include "ui/DateFormatter.h"
#include "ui/Image.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/TextMeasurer.h"

namespace {

// 8 + 304 leaves 8 points free on the right of the 320-point header as well.
constexpr double kBubbleX = 8;
constexpr double kBubbleWidth = 304;
constexpr double kQuestionX = 20;
// Beside a thumbnail the question ends at 20 + 228 = 248, 11 points before it; the thumbnail ends
// at 299, inside the bubble's edge at 312.
constexpr double kThumbnailX = 259;
// 52 + 216 + 52 = 320: the label is centred in the header.
constexpr double kDateX = 52;
constexpr double kDateWidth = 216;
constexpr double kDateHeight = 14;
// The date label's top: above the header's bottom, or above its top without a question.
constexpr double kDateAboveBottom = 8;
constexpr double kDateWithoutQuestion = -6;
constexpr double kFirstSectionTop = 10;

// Measuring and drawing share this font; if they differed, the computed height would not fit the
// lines shown.
ui::Font questionFont() { return ui::Font::systemFont(ZubConversationRepeaterView::kFontSize); }

// The height of a question as its label shows it: word-wrapped, at most the line limit.
double textHeight(const std::string& text, double width) {
  // An empty question takes no room, whatever height the measurer would give an empty line.
  if (text.empty()) return 0;
  return ui::TextMeasurer::current()
      ->layout(text, questionFont(), width, ui::LineBreakMode::TruncateTail,
               ZubConversationRepeaterView::kMaximumQuestionLines)
      .size.height;
}

// A question as the header shows it: the service's texts may be of any length.
std::string shownQuestion(const std::optional<std::string>& text) {
  // The height calculation and the labels both use this cut text, so what is measured is what is
  // drawn.
  return ui::cappedText(text.value_or(""), ZubConversationRepeaterView::kMaximumQuestionCharacters);
}

std::shared_ptr<ui::Label> makeQuestionLabel(const ui::Rect& frame, const ui::Color& color,
                                             const ui::Color& background) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setFont(questionFont());
  label->setTextColor(color);
  label->setBackgroundColor(background);
  label->setLineBreakMode(ui::LineBreakMode::TruncateTail);
  label->setNumberOfLines(ZubConversationRepeaterView::kMaximumQuestionLines);
  return label;
}

std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, const ui::Font& font,
                                     const ui::Color& color, const ui::Color& background) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setFont(font);
  label->setTextColor(color);
  label->setBackgroundColor(background);
  return label;
}

std::shared_ptr<ui::ImageView> quoteImage(const char* name) {
  auto image = ui::Image::named(name);
  auto view = std::make_shared<ui::ImageView>(image);
  return view;
}

template <class Action>
std::shared_ptr<ui::TapGestureRecognizer> tapOnRepeater(Action action) {
  // The handler captures no header, since the header owns the recogniser and a strong capture
  // would keep both alive. It climbs from the tapped view instead and acts on the first header it
  // meets.
  return std::make_shared<ui::TapGestureRecognizer>([action](ui::GestureRecognizer& recognizer) {
    // The recognizer sits on the header or on its flexible-matching box.
    for (auto view = recognizer.view(); view; view = view->superview()) {
      if (auto header = std::dynamic_pointer_cast<ZubConversationRepeaterView>(view)) {
        action(*header);
        return;
      }
    }
  });
}

}  // namespace

bool ZubConversationRepeaterView::isFlexibleMatch(ZubAnswer& answer) {
  // A missing text counts as empty. Asked "wether in Rome" and answered "weather in Rome" is a
  // match of this kind, as is any answered question when the input text is missing.
  std::string answered = answer.answeredQuestion().value_or("");
  return !answered.empty() && answered != answer.inputText().value_or("");
}

double ZubConversationRepeaterView::heightForConversationRepeaterViewForAnswer(ZubAnswer& answer,
                                                                               size_t section) {
  bool hasImage = answer.questionImageURL().has_value();
  // With a question 18 points high and no image, section 1 gives 18 + 30 = 48. With an image the
  // 18 is raised to 40, so section 0 gives 40 + 40 = 80.
  double height = textHeight(shownQuestion(answer.inputText()),
                             hasImage ? kQuestionWidthWithImage : kQuestionWidth);
  if (hasImage) height = std::max(height, kThumbnailSide);
  if (isFlexibleMatch(answer)) {
    // The wrapping width is 320 - 2 * 44 = 232, the same as the answered question's label gets in
    // the constructor. An answered question 18 points high adds 58.
    height +=
        textHeight(shownQuestion(answer.answeredQuestion()), kWidth - 2 * kAnsweredQuestionInset) +
        40;
  }
  // The 10 points more in section 0 are those the bubble starts lower by, so the bubble itself is
  // equally high in every section.
  return height + (section == 0 ? 40 : 30);
}

double ZubConversationRepeaterView::bubbleTopInSection(size_t section) {
  return section == 0 ? kFirstSectionTop : 0;
}

std::shared_ptr<ZubConversationRepeaterView>
ZubConversationRepeaterView::conversationRepeaterViewForAnswer(
    ZubAnswer& answer, size_t section, std::shared_ptr<ui::ImageLoader> loader) {
  double height = heightForConversationRepeaterViewForAnswer(answer, section);
  auto view = create(ui::Rect(0, 0, kWidth, height));
  // Has to come before setImageURL, which starts the load at once and would otherwise use the
  // shared loader.
  view->setImageLoader(std::move(loader));
  const std::string question = shownQuestion(answer.inputText());
  view->questionLabel_->setText(question);
  ui::DateFormatter formatter;
  formatter.setDoesRelativeDateFormatting(true);
  formatter.setDateStyle(ui::DateFormatter::Style::Medium);
  formatter.setTimeStyle(ui::DateFormatter::Style::Short);
  // Without a date the label stays empty. The value is rounded, not truncated: 2.9996 becomes
  // 3000, where a plain cast would give 2999.
  if (std::optional<double> date = answer.sortDate()) {
    view->dateLabel_->setText(
        formatter.stringFromDate(static_cast<int64_t>(std::llround(*date * 1000))));
  }
  // The empty text is the signal by which layoutSubviews hides the box.
  view->flexibleMatchingQuestionLabel_->setText(
      isFlexibleMatch(answer) ? shownQuestion(answer.answeredQuestion()) : "");
  view->setQuestions(answer.inputText().value_or(""),
                     isFlexibleMatch(answer) ? answer.answeredQuestion().value_or("") : "");
  view->setImageURL(answer.questionImageURL());
  view->setIsFirst(section == 0);
  view->setRequestID(answer.requestID().value_or(""));
  view->setIsAccessibilityElement(true);
  view->setAccessibilityLabel(question);
  return view;
}

std::shared_ptr<ZubConversationRepeaterView> ZubConversationRepeaterView::create(
    const ui::Rect& frame) {
  auto view = std::make_shared<ZubConversationRepeaterView>(frame);
  // A recogniser holds its view weakly: it can be attached only once the view is shared.
  view->addGestureRecognizer(
      tapOnRepeater([](ZubConversationRepeaterView& header) { header.editQuestion(); }));
  return view;
}

// The vertical positions and heights of the bubble, question and date are provisional, as
// layoutSubviews sets them again. The x positions and widths of the thumbnail, the box and its two
// labels are lasting: layout reads them back from the frames set here.
ZubConversationRepeaterView::ZubConversationRepeaterView(const ui::Rect& frame) : ui::View(frame) {
  double width = frame.width();
  double height = frame.height();
  setBackgroundColor(ui::Color::white());
  // The date label starts 8 points above the bottom and is 14 high, so it sticks out by 6; without
  // a question it starts 6 points above the top. Clipping would cut it in both cases.
  setClipsToBounds(false);
  setContentMode(ui::ContentMode::Top);

  auto bubble = ui::Image::named("question-background");
  // The fixed 8-point caps keep the bubble's corners undistorted at any height. If the image is
  // missing, the view is simply empty.
  backgroundView_ = std::make_shared<ui::ImageView>(bubble ? bubble->stretchable(8, 8) : nullptr);
  backgroundView_->setFrame(ui::Rect(kBubbleX, frame.y(), kBubbleWidth, height));
  backgroundView_->setAutoresizingMask(ui::FlexibleHeight);

  imageView_ =
      std::make_shared<ui::ImageView>(ui::Rect(kThumbnailX, 10, kThumbnailSide, kThumbnailSide));
  imageView_->setBackgroundColor(ui::Color::rgba(0.27, 0.27, 0.27, 1));
  imageView_->setCornerRadius(3);
  imageView_->setClipsToBounds(true);
  imageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
  imageView_->setAutoresizingMask(ui::FlexibleBottomMargin);
  // Stays hidden until a layout finds both a question and the image tag.
  imageView_->setHidden(true);

  questionLabel_ = makeQuestionLabel(ui::Rect(15, 10, kQuestionWidthWithImage, height - 30),
                                     ui::Color::white(), ui::Color::clear());
  questionLabel_->setTextAlignment(ui::TextAlignment::Left);

  dateLabel_ =
      makeLabel(ui::Rect(kDateX, height - kDateAboveBottom, kDateWidth, kDateHeight),
                ui::Font::systemFont(10), ui::Color::rgba(0.68, 0.67, 0.67, 1), ui::Color::white());
  dateLabel_->setTextAlignment(ui::TextAlignment::Center);
  dateLabel_->setAutoresizingMask(ui::FlexibleTopMargin);

  flexibleMatchingHolderView_ = std::make_shared<ui::View>(ui::Rect(0, 0, width, 44));
  flexibleMatchingHolderView_->setBackgroundColor(ui::Color::white());
  flexibleMatchingExplanationLabel_ =
      makeLabel(ui::Rect(20, 0, 260, 20), ui::Font::fontWithName("HelveticaNeue-BoldItalic", 15),
                ZubColors::zubDarkGreyColor(), ui::Color::clear());
  flexibleMatchingExplanationLabel_->setText(
      platform::StringTable::localizedString("FLEXIBLE_MATCHING_EXPLANATION"));
  // A longer translation shrinks to the line rather than lose its end.
  flexibleMatchingExplanationLabel_->setAdjustsFontSizeToFitWidth(true);
  flexibleMatchingExplanationLabel_->setMinimumFontSize(10);
  flexibleMatchingQuestionLabel_ = makeQuestionLabel(
      ui::Rect(kAnsweredQuestionInset, 20, width - 2 * kAnsweredQuestionInset, 20),
      ZubColors::zubDarkGreyColor(), ui::Color::white());
  leftQuote_ = quoteImage("flexible-quote-left");
  rightQuote_ = quoteImage("flexible-quote-right");

  addSubview(backgroundView_);
  addSubview(imageView_);
  addSubview(questionLabel_);
  addSubview(dateLabel_);
  addSubview(flexibleMatchingHolderView_);
  flexibleMatchingHolderView_->addSubview(flexibleMatchingExplanationLabel_);
  flexibleMatchingHolderView_->addSubview(flexibleMatchingQuestionLabel_);
  flexibleMatchingHolderView_->addSubview(leftQuote_);
  flexibleMatchingHolderView_->addSubview(rightQuote_);

  flexibleMatchingHolderView_->addGestureRecognizer(
      tapOnRepeater([](ZubConversationRepeaterView& header) { header.editFlexibleQuestion(); }));
}

void ZubConversationRepeaterView::setIsFirst(bool isFirst) {
  isFirst_ = isFirst;
  setNeedsLayout();
}

void ZubConversationRepeaterView::setImageURL(const std::optional<platform::Url>& url) {
  double height = frame().height();
  if (url) {
    // Without any loader the tag is still set below, so the grey square appears and the question
    // stays narrow.
    auto loader = imageLoader_ ? imageLoader_ : ui::ImageLoader::shared();
    if (loader) loader->setImageWithURL(imageView_, url->absoluteString());
  }
  questionLabel_->setFrame(
      ui::Rect(kQuestionX, 10, url ? kQuestionWidthWithImage : kQuestionWidth, height - 30));
  // This tag is the header's only record of having an image. Layout takes the question's width and
  // the thumbnail's visibility from it, so the tag cannot serve another purpose.
  setTag(url ? kHasImageTag : 0);
  setNeedsLayout();
}

// Places everything from the header's height alone. For a question 18 points high without an image
// in section 1, the height is 48: the bubble fills 0 to 48, the question starts at 10 with 18
// points of room, and the date starts at 40.
void ZubConversationRepeaterView::layoutSubviews() {
  ui::View::layoutSubviews();
  double height = frame().height();
  double width = frame().width();
  // The 1 stands for any section after the first; they all give the same top.
  double top = bubbleTopInSection(isFirst_ ? 0 : 1);
  double questionY = isFirst_ ? 15 : 10;
  double questionWidth = tag() == kHasImageTag ? kQuestionWidthWithImage : kQuestionWidth;
  bool hasQuestion = !questionLabel_->text().empty();
  bool hasImage = tag() == kHasImageTag;

  questionLabel_->setFrame(ui::Rect(kQuestionX, questionY, questionWidth, height - 30));
  backgroundView_->setFrame(ui::Rect(kBubbleX, top, kBubbleWidth, height - top));
  ui::Rect thumbnail = imageView_->frame();
  double dateY = hasQuestion ? height - kDateAboveBottom : kDateWithoutQuestion;
  if (hasQuestion) {
    imageView_->setHidden(!hasImage);
    questionLabel_->setHidden(false);
    backgroundView_->setHidden(false);
    // Centres the 40-point thumbnail on the question's area: half of the height less 30, plus the
    // 10 above it, minus half the thumbnail. A height of 70 gives 20 + 10 - 20 = 10, so it spans
    // 10 to 50.
    imageView_->setFrame(ui::Rect(thumbnail.x(), (height - 30) / 2 + 10 - 20, thumbnail.width(),
                                  thumbnail.height()));
  } else {
    imageView_->setHidden(true);
    questionLabel_->setHidden(true);
    backgroundView_->setHidden(true);
  }

  const std::string& answered = flexibleMatchingQuestionLabel_->text();
  if (!answered.empty()) {
    double answeredWidth = flexibleMatchingQuestionLabel_->frame().width();
    // Measured at the label's own width, so the result equals the part the height function added
    // for this text.
    double answeredHeight = textHeight(answered, answeredWidth);
    // The box takes this strip off the bottom, and the bubble, question, thumbnail and date set
    // above are computed again without it. With both texts 18 points high in section 1 the height
    // is 106 and the strip 48, so the bubble ends at 58.
    double box = answeredHeight + 30;
    flexibleMatchingHolderView_->setHidden(false);
    questionLabel_->setFrame(
        ui::Rect(kQuestionX, questionY, questionWidth, height - 30 - answeredHeight - 30));
    backgroundView_->setFrame(ui::Rect(kBubbleX, top, kBubbleWidth, height - top - box));
    thumbnail = imageView_->frame();
    imageView_->setFrame(ui::Rect(thumbnail.x(), (height - 30 - answeredHeight - 30) / 2 + 10 - 20,
                                  thumbnail.width(), thumbnail.height()));
    // Keeps the date at the bubble's lower edge instead of the header's.
    dateY -= box;
    ui::Rect holder = flexibleMatchingHolderView_->frame();
    // The box is 5 points lower than its strip, which leaves a gap under the bubble: at height 106
    // it spans 63 to 106. Inside, 20 points go to the explanation, 18 to the question and 5 stay
    // free below.
    flexibleMatchingHolderView_->setFrame(
        ui::Rect(holder.x(), height - answeredHeight - 25, holder.width(), answeredHeight + 25));
    ui::Rect explanation = flexibleMatchingExplanationLabel_->frame();
    flexibleMatchingExplanationLabel_->setFrame(
        ui::Rect(explanation.x(), 0, explanation.width(), explanation.height()));
    ui::Rect question = flexibleMatchingQuestionLabel_->frame();
    flexibleMatchingQuestionLabel_->setFrame(
        ui::Rect(question.x(), 20, question.width(), answeredHeight));
    ui::Rect left = leftQuote_->frame();
    // The 44-point inset of the answered question leaves the band from 20 to 44 for this mark; the
    // other one sits against the box's bottom right.
    leftQuote_->setFrame(ui::Rect(20, 20, left.width(), left.height()));
    ui::Rect right = rightQuote_->frame();
    rightQuote_->setFrame(ui::Rect(width - 20 - right.width(), answeredHeight + 25 - right.height(),
                                   right.width(), right.height()));
  } else {
    flexibleMatchingHolderView_->setHidden(true);
  }
  // Comes last because a flexible match has moved the date up by then.
  dateLabel_->setFrame(ui::Rect(kDateX, dateY, kDateWidth, kDateHeight));
}

void ZubConversationRepeaterView::setQuestions(std::string question, std::string answeredQuestion) {
  question_ = std::move(question);
  answeredQuestion_ = std::move(answeredQuestion);
}

void ZubConversationRepeaterView::editQuestion() { fillQueryField(question_); }

void ZubConversationRepeaterView::editFlexibleQuestion() { fillQueryField(answeredQuestion_); }

void ZubConversationRepeaterView::fillQueryField(const std::string& text) {
  // When the field is gone or was never given, a tap does nothing.
  std::shared_ptr<ui::TextField> field = queryField_.lock();
  if (!field) return;
  field->setText(text);
  field->becomeFirstResponder();
}
