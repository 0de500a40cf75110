#include <cstdlib>
#include <filesystem>

#include "app/conversation/ConversationTestSupport.h"
#include "app/conversation/ZubConversationAnswerHeaderCell.h"
#include "app/conversation/ZubConversationByTheWayCell.h"
#include "ui/HeadlessHost.h"
#include "ui/Image.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

namespace conversationtest {
namespace {

class ConversationScreenTest : public ConversationFixture {};

TEST_F(ConversationScreenTest, RowHeightsFollowTheRecordAlone) {
  // Fixed metrics: 15-point text is 7.5 points a character and 18 points a line.
  struct Case {
    const char* question;
    bool showsQuestion;
    double textHeight;
    double height;
  };
  const Case cases[] = {
      {"Hi", true, 18, 10 + 34 + 8 + 12 + 18 + 4},  // one-line question bubble
      {"Hi", false, 18, 10 + 12 + 18 + 4},          // the welcome answer: no question
      {"", true, 40, 10 + 12 + 40 + 4},             // no question text
      {"A question that needs two lines of the bubble", true, 18, 10 + 52 + 8 + 12 + 18 + 4},
  };
  auto moc = context();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    auto answer = addAnswer(moc, c.question);
    EXPECT_EQ(
        ZubConversationAnswerHeaderCell::heightForAnswer(*answer, c.textHeight, c.showsQuestion),
        c.height);
  }
  EXPECT_EQ(ZubConversationAnswerHeaderCell::questionBubbleFrame("Hi"),
            ui::Rect(312 - 39, 10, 39, 34));
  auto one = addByTheWay(moc, "Short");
  auto two = addByTheWay(moc, std::string(60, 'x'));
  EXPECT_EQ(ZubConversationByTheWayCell::heightForByTheWays({one, two}), 44 + 13 + 56 + 13);
  EXPECT_EQ(ZubConversationByTheWayCell::heightForByTheWays({}), 0);
}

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
    addAnswer(moc, "Who wrote Hamlet?", false);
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
  if (screenshots) {
    EXPECT_FALSE(host.screenshot(std::filesystem::path(screenshots) / "conversation.png"));
    ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
  }
}

}  // namespace
}  // namespace conversationtest
