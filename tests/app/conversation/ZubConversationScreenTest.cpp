#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/conversation/ConversationTestSupport.h"
#include "app/conversation/ZubConversationAnswerFooterCell.h"
#include "app/conversation/ZubConversationModel.h"
#include "app/conversation/ZubConversationRepeaterView.h"
#include "app/models/ZubEntity.h"
#include "app/models/ZubProperty.h"
#include "ui/HeadlessHost.h"
#include "ui/Image.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

namespace conversationtest {
namespace {

class ConversationScreenTest : public ConversationFixture {};

// Renders a conversation with our art. Set ZUB_SCREENSHOT_DIR to keep the picture (drawn with
// the real fonts then).
TEST_F(ConversationScreenTest, DrawsAChatWithTheAnswerBubbles) {
  const char* screenshots = std::getenv("ZUB_SCREENSHOT_DIR");
  if (screenshots) ui::TextMeasurer::setCurrent(nullptr);
  save([&](auto moc) {
    auto welcome = addAnswer(moc, platform::StringTable::localizedString("WELCOME_REQUEST"));
    welcome->setDisplayAnswer(platform::StringTable::localizedString("WELCOME_CANNED_RESPONSE"));
    welcome->setIsFeedbackSentValue(true);
    auto weather = addAnswer(moc, "What's the weather like in Paris?");
    weather->setDisplayAnswer(std::string(
        "It's <b>18°C</b> and partly cloudy in Paris, with a light breeze from the west."));
    auto list = addAnswer(moc, "Cafés near me", true, 3);
    list->setDisplayAnswer(std::string("Here are three cafés near you:"));
    auto pictures = addAnswer(moc, "Show me pictures of puffins", true, 6);
    pictures->setTemplate(std::string("image-list"));
    pictures->setSpokenAnswer(std::string("Here are some pictures of puffins."));
    auto unknown = addAnswer(moc, "Flibber the 100% gromit", true);
    unknown->setTemplate(std::string("not-understood"));
    unknown->setDisplayAnswer(std::string("Sorry, I didn't understand that."));
    auto place = addAnswer(moc, "Where is the Eiffel Tower?", true, 1);
    place->setDisplayAnswer(std::string("The Eiffel Tower is on the Champ de Mars in Paris."));
    for (const char* key : {"latitude", "longitude"}) {
      auto property = insert<ZubProperty>(moc);
      property->setKey(std::string(key));
      property->setValue(std::string(key[1] == 'a' ? "48.858" : "2.294"));
      property->setParentEntity(place->answerEntities().front());
    }
    addAnswer(moc, "Who wrote Hamlet?", true);
  });
  auto navigation = std::make_shared<ui::NavigationController>();
  navigation->navigationBar()->setBackgroundImage(ui::Image::named("top-bar-conversation"));
  auto window = showInWindow(navigation);
  ui::HeadlessHost host(window);
  conversation_->viewWillAppear(false);
  apply([&](auto moc) { addByTheWay(moc, "By the way, you can ask me about films too."); });
  host.advance(1);

  auto picture = window->snapshot();
  ASSERT_TRUE(picture);
  // The newest question's bubble is in view: question green fills part of the lower half, and
  // the answer bubbles leave the page white elsewhere.
  size_t green = 0, white = 0;
  for (int y = picture->pixelHeight() / 2; y < picture->pixelHeight(); ++y) {
    for (int x = 0; x < picture->pixelWidth(); ++x) {
      uint32_t rgb = picture->pixelAt(x, y) & 0xFFFFFF;
      green += rgb == 0x3fa34du ? 1 : 0;
      white += rgb == 0xffffffu ? 1 : 0;
    }
  }
  EXPECT_GT(green, 2000u);
  EXPECT_GT(white, green);
  // The newest answer waits for feedback: its two buttons show under its bubble.
  size_t newest = conversation_->answers().size() - 1;
  auto footer = std::make_shared<ZubConversationAnswerFooterCell>();
  conversation_->configureAnswerFooterCell(
      footer,
      {newest, ZubConversationModel::footerRowForAnswer(*conversation_->answers()[newest])});
  EXPECT_TRUE(footer->hasFeedback());
  if (screenshots) {
    std::filesystem::path directory(screenshots);
    EXPECT_FALSE(host.screenshot(directory / "conversation.png"));
    for (int page = 1; page <= 4; ++page) {
      table().setContentOffset({0, std::max(0.0, table().contentOffset().y - 400)});
      host.advance(1);
      EXPECT_FALSE(host.screenshot(directory / ("conversation-" + std::to_string(page) + ".png")));
    }
    ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
  }
}

// Whether `outer` holds all of `inner`.
bool holds(const ui::Rect& outer, const ui::Rect& inner) {
  return outer.minX() <= inner.minX() && outer.minY() <= inner.minY() &&
         inner.maxX() <= outer.maxX() && inner.maxY() <= outer.maxY();
}

// An answer's bubble is drawn across its header, list and footer rows, and a question's bubble in
// the section's header is joined to it by the date; the focus ring of each of those rows goes
// round all of the section's bubbles, stays inside the answer's, or stays clear of both, and never
// crosses an edge.
TEST_F(ConversationScreenTest, FocusRingsOfAnAnswersRowsNeverCrossItsBubbles) {
  save([&](auto moc) {
    auto welcome = addAnswer(moc, platform::StringTable::localizedString("WELCOME_REQUEST"));
    welcome->setDisplayAnswer(platform::StringTable::localizedString("WELCOME_CANNED_RESPONSE"));
    welcome->setIsFeedbackSentValue(true);
    auto list = addAnswer(moc, "Cafés near me", true, 2, true);
    list->setDisplayAnswer(std::string("Here are two cafés near you:"));
    addAnswer(moc, "How tall is the Eiffel Tower?", true);
  });
  conversation_->view()->setFrame(ui::Rect(0, 0, 320, 2000));
  show();
  ASSERT_EQ(table().numberOfSections(), 3u);

  enum class Ring { RoundTheBubbles, InsideTheAnswer, ClearOfTheBubbles };
  struct Case {
    const char* row;
    ui::IndexPath path;
    bool question;
    Ring ring;
  };
  const Case cases[] = {
      {"welcome text", {0, 0}, false, Ring::RoundTheBubbles},
      {"welcome bubble's end", {0, 1}, false, Ring::RoundTheBubbles},
      {"list answer's text", {1, 0}, true, Ring::RoundTheBubbles},
      {"list item", {1, 1}, true, Ring::InsideTheAnswer},
      {"last list item", {1, 2}, true, Ring::InsideTheAnswer},
      {"list answer's end", {1, 3}, true, Ring::RoundTheBubbles},
      {"answer text", {2, 0}, true, Ring::RoundTheBubbles},
      {"rating buttons", {2, 1}, true, Ring::ClearOfTheBubbles},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    auto cell = table().cellForRowAtIndexPath(c.path);
    ASSERT_TRUE(cell);
    size_t section = c.path.section;
    size_t last = table().numberOfRowsInSection(section) - 1;
    auto footer = std::dynamic_pointer_cast<ZubConversationAnswerFooterCell>(
        table().cellForRowAtIndexPath({section, last}));
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->hasFeedback(), section == 2);
    // The answer's bubble in the table: from the header row's top to the end of the footer's art.
    ui::Rect top = table().rectForRowAtIndexPath({section, 0});
    ui::Rect end = footer->bubbleBottomView()->convertRectToView(
        footer->bubbleBottomView()->bounds(), &table());
    ui::Rect answer(end.x(), top.minY(), end.width(), end.maxY() - top.minY());
    // The question's bubble, in the header just above the answer's.
    ui::Rect question;
    for (const auto& view : table().subviews()) {
      auto header = std::dynamic_pointer_cast<ZubConversationRepeaterView>(view);
      if (!header || header->isHidden() || header->frame().maxY() != top.minY()) continue;
      question =
          header->backgroundView()->convertRectToView(header->backgroundView()->bounds(), &table());
    }
    EXPECT_EQ(question.isEmpty(), !c.question);
    ui::Rect ring = cell->convertRectToView(cell->focusRingRect(), &table());
    switch (c.ring) {
      case Ring::RoundTheBubbles: {
        // Its stroke, 3 points inside the ring's rectangle, is clear of the bubbles, 4 points
        // out on every side.
        ui::Rect both = question.isEmpty() ? answer : question.unionWith(answer);
        EXPECT_TRUE(holds(ring.insetBy(3, 3), both));
        EXPECT_EQ(ring, both.insetBy(-4, -4));
        break;
      }
      case Ring::InsideTheAnswer:
        EXPECT_TRUE(holds(answer, ring));
        EXPECT_TRUE(holds(table().rectForRowAtIndexPath(c.path), ring));
        break;
      case Ring::ClearOfTheBubbles:
        EXPECT_FALSE(ring.intersects(answer));
        EXPECT_FALSE(ring.intersects(question));
        for (const auto& button : {footer->goodAnswerButton(), footer->badAnswerButton()}) {
          EXPECT_TRUE(holds(ring, button->convertRectToView(button->bounds(), &table())));
        }
        break;
    }
  }
}

}  // namespace
}  // namespace conversationtest
