/*
 * Draws whole conversation screens and single cards in a headless window and checks the result.
 * The list tests feed a JSON reply through addReply and drawList, which shows the conversation,
 * lets time pass and compares each row's height with the one its entity asks for. The card test
 * skips the conversation: it builds three card views from answers, stacks them in bubbles and
 * counts drawn pixels. If a screenshot directory is set, the pictures are kept there as well, and
 * the fixed text metrics are switched off for the run.
 */
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ZubColors.h"
#include "app/conversation/AnswerRecordsFixture.h"
#include "app/conversation/ConversationTestSupport.h"
#include "app/conversation/ZubConversationLocalSubview.h"
#include "app/conversation/ZubConversationPersonSubview.h"
#include "app/conversation/ZubConversationTimeSubview.h"
#include "app/conversation/ZubListCell.h"
#include "platform/Base64.h"
#include "ui/HeadlessHost.h"
#include "ui/Image.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

namespace conversationtest {
namespace {

using nlohmann::json;

// Replies hold each property as an array of objects with a "value", so a single value needs both
// wrappers.
json property(const std::string& value) { return json::array({{{"value", value}}}); }

// The place a screen test keeps its pictures: ZUB_SCREENSHOT_DIR when set (drawn with the real
// fonts then), else nowhere.
const char* screenshotDirectory() { return std::getenv("ZUB_SCREENSHOT_DIR"); }

// Counts the pixels of `picture` inside `area` (in points, at the picture's scale) that are not
// plain white: drawn content.
size_t drawnPixels(const ui::Image& picture, const ui::Rect& area) {
  size_t count = 0;
  // Points become pixels through the scale: at scale 2 an area 301 points wide covers 602 columns.
  // The area must lie within the picture, as the loops do not clip it.
  double s = picture.scale();
  for (int y = static_cast<int>(area.y() * s); y < static_cast<int>(area.maxY() * s); ++y) {
    for (int x = static_cast<int>(area.x() * s); x < static_cast<int>(area.maxX() * s); ++x) {
      // The mask drops the top byte and compares the other 24 bits, so white counts as undrawn
      // whatever that byte holds.
      count += (picture.pixelAt(x, y) & 0xFFFFFF) != 0xFFFFFFu ? 1 : 0;
    }
  }
  return count;
}

// Gives the tests a conversation in a window, and swaps the text metrics only while screenshots
// are wanted.
class ListScreenTest : public ConversationFixture {
 protected:
  void SetUp() override {
    ConversationFixture::SetUp();
    if (screenshotDirectory()) ui::TextMeasurer::setCurrent(nullptr);
  }
  void TearDown() override {
    if (screenshotDirectory()) {
      // Undoes the swap made in SetUp before the base class tears down.
      ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
    }
    ConversationFixture::TearDown();
  }
  void keep(ui::HeadlessHost& host, const std::string& name) {
    if (const char* directory = screenshotDirectory()) {
      // A screenshot reports failure through its return value, so a true result fails the test.
      // With no directory set nothing is written.
      EXPECT_FALSE(host.screenshot(std::filesystem::path(directory) / name));
    }
  }
  // An answer filled from a reply object, saved and announced to the conversation.
  void addReply(const std::string& question, const json& reply) {
    apply([&](auto moc) {
      auto answer = addAnswer(moc, question);
      answer->populateFromAnswerDictionary(reply);
      answer->setIsFeedbackSentValue(true);
    });
  }
  // Shows the answer of `reply` in the conversation, checks its list rows and keeps the screen.
  void drawList(const std::string& name, const json& reply) {
    // The answer is added before the window is built, so the conversation already has its content
    // when it first appears.
    addReply("What is near me?", reply);
    auto navigation = std::make_shared<ui::NavigationController>();
    navigation->navigationBar()->setBackgroundImage(ui::Image::named("top-bar-conversation"));
    auto window = showInWindow(navigation);
    ui::HeadlessHost host(window);
    // The appearance call is made by hand, and a second of host time then lets the screen settle
    // before the rows are read.
    conversation_->viewWillAppear(false);
    host.advance(1);

    // Every list row is a ZubListCell at the height its entity asks for.
    size_t rows = 0;
    for (const auto& cell : table().visibleCells()) {
      auto row = std::dynamic_pointer_cast<ZubListCell>(cell);
      // Cells of other kinds, and list cells without an entity, are passed over and not counted.
      if (!row || !row->entity()) continue;
      ++rows;
      EXPECT_EQ(row->frame().height(), ZubListCell::cellHeightForEntity(*row->entity()));
    }
    // Guards against a loop that found nothing to check. Only visible cells are looked at, so all
    // three rows must also fit on the screen.
    EXPECT_EQ(rows, 3u);
    keep(host, name);
  }
};

TEST_F(ListScreenTest, DrawsAListWithPictures) {
  // The picture travels inside the reply as Base64, so no load from an address is needed. At 41
  // pixels square it matches the row's 41-point image view.
  std::string photo = platform::Base64::encode(celltest::png(41, 41, 0.85, 0.45, 0.2));
  // The first two entries share the bucket "Nearby" and the third has "Further", so bands belong
  // above the first and third rows. Only the first has a picture of its own; the others rely on
  // their display hints.
  json withPictures = {
      {"fullAnswerText", "Here are some places to eat near you:"},
      {"answerEntities",
       json::array({
           {{"obid", "a1"},
            {"title", {{"text", "The Blue Door"}, {"url", "https://example.com/blue-door"}}},
            {"subTitles", json::array({{{"text", "Cafe · 0.2 miles"}, {"level", 3}},
                                       {{"text", "Open until 6pm"}, {"level", 4}}})},
            {"image", {{"value", photo}}},
            {"properties", {{"display_hint", property("cafe")}, {"bucket", property("Nearby")}}}},
           {{"obid", "a2"},
            {"title", {{"text", "Luigi's Trattoria"}}},
            {"subTitles", json::array({{{"text", "Italian restaurant"}, {"level", 3}},
                                       {{"text", "020 7946 0000"}, {"url", "tel:02079460000"}}})},
            {"properties",
             {{"display_hint", property("restaurant")}, {"bucket", property("Nearby")}}}},
           {{"obid", "a3"},
            {"title", {{"text", "The Crown"}}},
            {"subTitles", json::array({{{"text", "Pub · 1.1 miles"}, {"level", 3}}})},
            {"layout", "image-right"},
            {"properties", {{"display_hint", property("pub")}, {"bucket", property("Further")}}}},
       })}};
  drawList("list-pictures.png", withPictures);
}

TEST_F(ListScreenTest, DrawsAListWithoutPictures) {
  // No entry has a picture or a display hint. The first title has 57 characters, too many for one
  // line of the row, while the last entry has no subtitle at all.
  json withoutPictures = {
      {"fullAnswerText", "Films showing tonight:"},
      {"answerEntities",
       json::array({
           {{"obid", "b1"},
            {"title", {{"text", "A Long Title That Needs Two Lines In This Narrow List Row"}}},
            {"subTitles", json::array({{{"text", "Drama · 2h 10m"}, {"level", 3}}})}},
           {{"obid", "b2"},
            {"title", {{"text", "The Quiet Hour"}, {"url", "https://example.com/quiet"}}},
            {"subTitles", json::array({{{"text", "Thriller"}, {"level", 4}}})}},
           {{"obid", "b3"}, {"title", {{"text", "Small Wonders"}}}},
       })}};

  drawList("list-text.png", withoutPictures);
}

TEST_F(ListScreenTest, DrawsEachCardInItsBubble) {
  auto moc = context();
  // Fills an answer directly in the context, without announcing it, because the cards are built
  // from the answer alone.
  auto fill = [&](const json& reply) {
    auto answer = addAnswer(moc, "q");
    answer->populateFromAnswerDictionary(reply);
    return answer;
  };
  auto time =
      fill({{"mainEntity",
             {{"obid", "t"},
              {"properties",
               {{"widget", property("time")},
                {"hour", property("10")},
                {"minute", property("42")},
                {"am_pm", property("pm")},
                {"widgetSubtitle", property("Tuesday 14 December")}}}}},
            {"questionEntities",
             json::array({{{"obid", "q"}, {"properties", {{"name", property("Tokyo")}}}}})}});
  std::string portrait = platform::Base64::encode(celltest::png(114, 154, 0.55, 0.6, 0.7));
  auto person = fill({{"mainEntity",
                       {{"obid", "p"},
                        {"image", {{"value", portrait}}},
                        {"properties",
                         {{"widget", property("person")},
                          {"widgetTitle", property("Ada Lovelace")},
                          {"widgetSubtitle", property("Mathematician and writer, 1815-1852")}}}}}});
  json places = json::array();
  for (int i = 0; i < 4; ++i) {
    // Latitudes repeat after three places (51.500, 51.504, 51.508, 51.500), but the longitude
    // grows by 0.006 each time, so the four points stay distinct.
    places.push_back({{"obid", "l" + std::to_string(i)},
                      {"title", {{"text", "Place"}}},
                      {"properties",
                       {{"latitude", property(std::to_string(51.50 + 0.004 * (i % 3)))},
                        {"longitude", property(std::to_string(-0.12 + 0.006 * i))}}}});
  }
  auto local =
      fill({{"mainEntity", {{"obid", "m"}, {"properties", {{"widget", property("local")}}}}},
            {"answerEntities", places}});

  auto window = std::make_shared<ui::Window>(ui::Size{320, 568}, 2);
  window->setBackgroundColor(ui::Color::white());
  std::vector<std::shared_ptr<ui::View>> cards = {
      ZubConversationTimeSubview::viewForAnswer(*time),
      ZubConversationPersonSubview::viewForAnswer(*person),
      ZubConversationLocalSubview::viewForAnswer(*local)};
  double y = 12;
  for (const auto& card : cards) {
    // The bubble is 10 points higher than its card, which sits 5 points from the top and so has 5
    // left below.
    auto bubble = std::make_shared<ui::View>(ui::Rect(8, y, 304, card->frame().height() + 10));
    bubble->setBackgroundColor(ZubColors::zubLightGreyColor());
    card->setFrame(ui::Rect(1, 5, 301, card->frame().height()));
    bubble->addSubview(card);
    window->addSubview(bubble);
    // Adds another 10 points of space, so each bubble starts 20 points plus the card's height
    // below the last one's top.
    y += bubble->frame().height() + 10;
  }
  ui::HeadlessHost host(window);
  // Time has to pass before the snapshot, so that the window is laid out and drawn.
  host.advance(0.1);
  auto picture = window->snapshot();
  ASSERT_TRUE(picture);
  for (const auto& card : cards) {
    // The card's frame is relative to its bubble, so its bounds are converted to window
    // coordinates, which the snapshot uses.
    ui::Rect area = card->convertRectToView(card->bounds(), window.get());
    // The area is in points, and at scale 2 each square point has four pixels. More than one pixel
    // in four must therefore differ from white.
    EXPECT_GT(drawnPixels(*picture, area), area.width() * area.height());
  }
  keep(host, "cards.png");
}

}  // namespace
}  // namespace conversationtest
