#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/conversation/ConversationTestSupport.h"
#include "app/conversation/ZubConversationAnswerFooterCell.h"
#include "app/conversation/ZubConversationModel.h"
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

}  // namespace
}  // namespace conversationtest
