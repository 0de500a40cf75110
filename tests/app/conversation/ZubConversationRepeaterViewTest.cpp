/*
 * Checks how the question header of a conversation section measures itself, places its parts and
 * answers taps. The fixture inserts answer records into a test store and swaps in a text measurer
 * with fixed character widths, so expected frames can be worked out by hand. A test builds a
 * record with answer(), passes it with a section number to header(), and reads the frames once
 * layout has run. The tap tests also give the view a text field and look at what it receives.
 */
#include "app/conversation/ZubConversationRepeaterView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/answers/AnswersTestSupport.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubQuestionEntity.h"
#include "platform/RunLoop.h"
#include "ui/FixedTextMeasurer.h"
#include "ui/TextField.h"
#include "ui/TextMeasurer.h"
#include "ui/Window.h"

namespace {

// System font of 15 points under the fixed measurer: 7.5 points a character, 18 a line.
class ZubConversationRepeaterViewTest : public answerstest::StoreFixture {
 protected:
  // The base fixture goes first because the context comes from its store. The measurer is global
  // state and must be set before a test asks for a height.
  void SetUp() override {
    StoreFixture::SetUp();
    ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
    moc_ = context();
  }
  // The condition stays false, so the loop runs for the full half second. Pending callbacks get to
  // finish while the measurer and the store still exist.
  void TearDown() override {
    platform::RunLoop::main().runUntil([] { return false; }, 0.5);  // failed thumbnail loads
    ui::TextMeasurer::setCurrent(nullptr);
    StoreFixture::TearDown();
  }

  // Leaving answered out keeps the field unset, which is a different input from an empty string;
  // the tests use both. The thumbnail comes from a question entity linked to the record.
  std::shared_ptr<ZubAnswer> answer(const std::string& question,
                                    std::optional<std::string> answered = std::nullopt,
                                    bool image = false) {
    auto record = insert<ZubAnswer>(moc_);
    record->setInputText(question);
    record->setAnsweredQuestion(std::move(answered));
    record->setRequestID(std::string("r1"));
    record->setSortDate(1'700'000'000.0);
    if (image) {
      auto entity = insert<ZubQuestionEntity>(moc_);
      // Refused at once: the thumbnail stays dark grey.
      entity->setImageURL(std::string("http://127.0.0.1:1/q.png"));
      entity->setAnswer(record);
    }
    return record;
  }
  std::shared_ptr<ZubConversationRepeaterView> header(ZubAnswer& record, size_t section) {
    auto view = ZubConversationRepeaterView::conversationRepeaterViewForAnswer(record, section);
    view->layoutIfNeeded();
    return view;
  }

  std::shared_ptr<platform::ManagedObjectContext> moc_;
};

// Heights are written as sums: the question's text, raised to 40 beside a thumbnail if shorter;
// for a reworded question its own text plus 40; then 40 for the first section or 30 for a later
// one. "Reworded at length" is 18 + 36 + 40 + 40 = 134.
TEST_F(ZubConversationRepeaterViewTest, HeightCountsQuestionThumbnailRewordingAndSection) {
  const std::string line = "How high is the Eiffel Tower?";  // 217.5 points: one line
  // 59 characters, 442.5 points. Breaking between words, it takes two lines both at 280 points and
  // at 228. At 228 the second line already holds 29 of the 30 characters that fit, so eight more
  // spill onto a third.
  const std::string lines = "Which is the tallest building in the whole of Europe today?";
  struct Case {
    const char* name;
    std::string question;
    std::optional<std::string> answered;
    bool image;
    size_t section;
    double height;
  } cases[] = {
      {"one line", line, std::nullopt, false, 1, 18 + 30},
      {"first section", line, std::nullopt, false, 0, 18 + 40},
      {"thumbnail beside a short question", "Hi", std::nullopt, true, 1, 40 + 30},
      {"two lines at full width", lines, std::nullopt, false, 3, 36 + 30},
      {"two lines beside a thumbnail: as tall as it", lines, std::nullopt, true, 3, 40 + 30},
      // 228 points beside the thumbnail: three lines, taller than the thumbnail.
      {"three lines beside a thumbnail", lines + " Or was?", std::nullopt, true, 3, 54 + 30},
      {"reworded", line, "How tall is the Eiffel Tower?", false, 1, 18 + 18 + 40 + 30},
      {"reworded only in case", line, "how high is the eiffel tower?", false, 1, 18 + 18 + 40 + 30},
      {"reworded at length", line, lines, false, 0, 18 + 36 + 40 + 40},
      {"same question", line, line, false, 1, 18 + 30},
      {"empty answered question", line, "", false, 1, 18 + 30},
      {"empty question", "", std::nullopt, false, 2, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = answer(c.question, c.answered, c.image);
    // The static height and the frame of a built view must agree, or a caller that reserves the
    // first would cut the header or leave a gap.
    EXPECT_EQ(
        ZubConversationRepeaterView::heightForConversationRepeaterViewForAnswer(*record, c.section),
        c.height);
    auto view = header(*record, c.section);
    EXPECT_EQ(view->frame(), ui::Rect(0, 0, 320, c.height));
    EXPECT_EQ(view->isFirst(), c.section == 0);
    EXPECT_EQ(view->requestID(), "r1");
    EXPECT_EQ(view->tag(), c.image ? 1 : 0);
    // The box shows exactly when the static test reports a rewording. A difference in letter case
    // alone counts as one; an equal, empty or unset answered question does not.
    EXPECT_EQ(view->flexibleMatchingHolderView()->isHidden(),
              !ZubConversationRepeaterView::isFlexibleMatch(*record));
  }
}

// The date starts 8 points above the bubble's bottom edge and so straddles it: 48 - 8 = 40, 10 +
// 48 - 8 = 50, 70 - 8 = 62. The first section moves the bubble down by 10. A thumbnail narrows the
// label from 280 to 228, so the label ends at 248 and the picture starts at 259.
TEST_F(ZubConversationRepeaterViewTest, LayoutPlacesBubbleTextThumbnailAndDate) {
  struct Case {
    const char* name;
    std::string question;
    bool image;
    size_t section;
    ui::Rect bubble;
    ui::Rect question_;
    std::optional<ui::Rect> thumbnail;  // nothing: hidden
    ui::Rect date;
  } cases[] = {
      {"plain",
       "Hi",
       false,
       1,
       {8, 0, 304, 48},
       {20, 10, 280, 18},
       std::nullopt,
       {52, 40, 216, 14}},
      {"first",
       "Hi",
       false,
       0,
       {8, 10, 304, 48},
       {20, 15, 280, 28},
       std::nullopt,
       {52, 50, 216, 14}},
      {"thumbnail",
       "Hi",
       true,
       1,
       {8, 0, 304, 70},
       {20, 10, 228, 40},
       ui::Rect(259, 10, 40, 40),
       {52, 62, 216, 14}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = header(*answer(c.question, std::nullopt, c.image), c.section);
    EXPECT_EQ(view->backgroundView()->frame(), c.bubble);
    EXPECT_FALSE(view->backgroundView()->isHidden());
    EXPECT_EQ(view->questionLabel()->frame(), c.question_);
    EXPECT_EQ(view->questionLabel()->text(), c.question);
    EXPECT_EQ(view->imageView()->isHidden(), !c.thumbnail.has_value());
    if (c.thumbnail) {
      EXPECT_EQ(view->imageView()->frame(), *c.thumbnail);
    }
    EXPECT_EQ(view->dateLabel()->frame(), c.date);
    EXPECT_FALSE(view->dateLabel()->text().empty());
  }

  // Without a question only the date shows, straddling the header's top edge.
  auto empty = header(*answer(""), 1);
  EXPECT_TRUE(empty->backgroundView()->isHidden());
  EXPECT_TRUE(empty->questionLabel()->isHidden());
  EXPECT_TRUE(empty->imageView()->isHidden());
  EXPECT_EQ(empty->dateLabel()->frame(), ui::Rect(52, -6, 216, 14));
}

// The bubble gives up Hf + 30 = 48 points to the box and ends at 58; the box starts at 63 and
// reaches the header's bottom, 63 + 43 = 106. The date follows the bubble's edge, 58 - 8 = 50, not
// the header's.
TEST_F(ZubConversationRepeaterViewTest, RewordedQuestionBoxSitsUnderTheBubbleAndLayoutIsStable) {
  auto view = header(*answer("How high is the Eiffel Tower?", "How tall is the Eiffel Tower?"), 1);
  // H = 18 + 18 + 40 + 30 = 106; Hf = 18.
  EXPECT_EQ(view->backgroundView()->frame(), ui::Rect(8, 0, 304, 106 - 48));
  EXPECT_EQ(view->questionLabel()->frame(), ui::Rect(20, 10, 280, 106 - 30 - 18 - 30));
  EXPECT_EQ(view->dateLabel()->frame(), ui::Rect(52, 106 - 8 - 48, 216, 14));
  EXPECT_EQ(view->flexibleMatchingHolderView()->frame(), ui::Rect(0, 106 - 18 - 25, 320, 43));
  EXPECT_EQ(view->flexibleMatchingExplanationLabel()->frame().y(), 0);
  EXPECT_EQ(view->flexibleMatchingQuestionLabel()->frame(), ui::Rect(44, 20, 232, 18));
  EXPECT_EQ(view->flexibleMatchingQuestionLabel()->text(), "How tall is the Eiffel Tower?");
  ui::Rect left = view->leftQuote()->frame();
  ui::Rect right = view->rightQuote()->frame();
  EXPECT_EQ(left.origin, (ui::Point{20, 20}));
  EXPECT_GT(right.width(), 0);
  EXPECT_EQ(right.origin, (ui::Point{320 - 20 - right.width(), 43 - right.height()}));

  // The first pass is kept to compare with a second. A layout working from frames it had already
  // moved would drift, for example by taking 48 off the bubble's 58 again.
  std::vector<ui::Rect> first;
  for (const std::shared_ptr<ui::View>& v : std::vector<std::shared_ptr<ui::View>>{
           view->backgroundView(), view->questionLabel(), view->dateLabel()}) {
    first.push_back(v->frame());
  }
  first.push_back(view->flexibleMatchingHolderView()->frame());
  view->setNeedsLayout();
  view->layoutIfNeeded();
  EXPECT_EQ(view->backgroundView()->frame(), first[0]);
  EXPECT_EQ(view->questionLabel()->frame(), first[1]);
  EXPECT_EQ(view->dateLabel()->frame(), first[2]);
  EXPECT_EQ(view->flexibleMatchingHolderView()->frame(), first[3]);
}

// The points rest on a header of 106 points: the bubble covers 0 to 58 and the box 63 to 106. The
// point (300, 40) lies below the question label, which ends at 38, so the bubble has to react
// outside its text too.
TEST_F(ZubConversationRepeaterViewTest, TapsPutTheQuestionIntoTheQueryFieldWithoutSending) {
  auto window = std::make_shared<ui::Window>(ui::Size{320, 568}, 1);
  auto view = header(*answer("How high is the Eiffel Tower?", "How tall is the Eiffel Tower?"), 1);
  window->addSubview(view);
  auto field = std::make_shared<ui::TextField>(ui::Rect(0, 500, 320, 40));
  window->addSubview(field);
  view->setQueryTextField(field);
  struct Case {
    const char* name;
    ui::Point point;
    std::string text;
  } cases[] = {
      {"bubble", {100, 20}, "How high is the Eiffel Tower?"},
      {"reworded box", {150, 90}, "How tall is the Eiffel Tower?"},
      {"bubble again", {300, 40}, "How high is the Eiffel Tower?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts with other text and no focus, so the results of the round before cannot
    // make this one pass.
    field->setText("something typed");
    field->resignFirstResponder();
    window->touchDown(c.point);
    window->touchUp(c.point);
    platform::RunLoop::main().runPending();
    EXPECT_EQ(field->text(), c.text);
    EXPECT_TRUE(field->isFirstResponder());
  }
  // Without a field a tap does nothing.
  field.reset();
  window->touchDown({100, 20});
  window->touchUp({100, 20});
}

// A question longer than the label shows goes into the field whole: asking it again asks the
// same question, not its cut text with an ellipsis.
TEST_F(ZubConversationRepeaterViewTest, TapsOnALongQuestionPutItIntoTheFieldWhole) {
  std::string question = "Why ";
  while (question.size() < 3 * ZubConversationRepeaterView::kMaximumQuestionCharacters / 2) {
    question += "is the sky blue ";
  }
  question += "?";
  const std::string answered = "Did you mean " + question;
  auto window = std::make_shared<ui::Window>(ui::Size{320, 568}, 1);
  auto view = header(*answer(question, answered), 1);
  window->addSubview(view);
  // Not added to the window, where it would lie over the top of the header; only its text is
  // compared here.
  auto field = std::make_shared<ui::TextField>(ui::Rect(0, 0, 320, 40));
  view->setQueryTextField(field);
  // If the label showed the text whole, the cases below could not tell the stored question from
  // the displayed one.
  ASSERT_NE(view->questionLabel()->text(), question) << "the label shows it cut";
  struct Case {
    const char* name;
    std::shared_ptr<ui::View> tapped;
    std::string text;
  } cases[] = {
      {"bubble", view->questionLabel(), question},
      {"reworded box", view->flexibleMatchingHolderView(), answered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    field->setText("something typed");
    ui::Point point = c.tapped->convertPointToWindow({c.tapped->bounds().midX(), 5});
    window->touchDown(point);
    window->touchUp(point);
    platform::RunLoop::main().runPending();
    EXPECT_EQ(field->text(), c.text);
  }
}

}  // namespace

// A question and an answered question from outside may be of any length: each shows cut to its
// first characters, in at most the header's line limit, the last line ending with an ellipsis;
// the header is as tall as those lines.
TEST_F(ZubConversationRepeaterViewTest, LongQuestionsShowInTheLineLimitEndingWithAnEllipsis) {
  const size_t lines = ZubConversationRepeaterView::kMaximumQuestionLines;
  const size_t characters = ZubConversationRepeaterView::kMaximumQuestionCharacters;
  std::string words;
  while (words.size() < 3 * characters) words += "word ";
  // One word with no space to break at, so its lines have to be split inside the word.
  const std::string unbroken(3 * characters, 'w');
  // Three bytes in UTF-8. std::string counts bytes, so the longest allowed text is the character
  // limit plus three, given that the input is ASCII.
  const std::string ellipsis = "\xE2\x80\xA6";
  for (const std::string& text : {words, unbroken}) {
    SCOPED_TRACE(text.substr(0, 10));
    auto record = answer(text, "Did you mean " + text);
    auto view = header(*record, 1);
    for (const auto& label : {view->questionLabel(), view->flexibleMatchingQuestionLabel()}) {
      ASSERT_LE(label->text().size(), characters + ellipsis.size());
      EXPECT_EQ(label->text().substr(label->text().size() - ellipsis.size()), ellipsis);
      EXPECT_EQ(label->numberOfLines(), static_cast<int>(lines));
    }
    // Both at the limit: 10 lines of 18 points each, the box's 40 and the section's 30.
    EXPECT_EQ(ZubConversationRepeaterView::heightForConversationRepeaterViewForAnswer(*record, 1),
              2 * 18.0 * lines + 40 + 30);
    // A label text that ends with an ellipsis does not prove that the mark is visible, since the
    // line limit could drop it. The text is therefore laid out again with the label's own font,
    // width and break mode, and its last line is examined.
    auto laid = ui::TextMeasurer::current()->layout(
        view->flexibleMatchingQuestionLabel()->text(),
        view->flexibleMatchingQuestionLabel()->font(),
        view->flexibleMatchingQuestionLabel()->frame().width(),
        view->flexibleMatchingQuestionLabel()->lineBreakMode(), static_cast<int>(lines));
    ASSERT_EQ(laid.lines.size(), lines);
    EXPECT_EQ(laid.lines.back().text.substr(laid.lines.back().text.size() - ellipsis.size()),
              ellipsis);
    EXPECT_EQ(view->flexibleMatchingQuestionLabel()->frame().height(), 18.0 * lines);
  }
}
