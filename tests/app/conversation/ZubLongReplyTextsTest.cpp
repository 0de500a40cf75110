// Every text of a reply that the conversation shows, as one unbroken word of growing length (a
// service may send anything, and what it sent is stored and shown again at every launch): the
// reply is stored as the application stores it, and the conversation's first frame is made. What
// that costs in text measured and drawn must grow no faster than the text itself, and stay within
// a few times its length: a text that is laid out in lines it never shows, or measured again for
// every line, freezes the window before it shows.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/ZubFilterNulls.h"
#include "app/answers/AnswersTestSupport.h"
#include "app/conversation/ZubConversationViewController.h"
#include "app/store/ZubPersistantStoreManager.h"
#include "app/store/ZubStoreNotifications.h"
#include "platform/Base64.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/store/SaveChanges.h"
#include "support/SolidPng.h"
#include "ui/FixedTextMeasurer.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace {

using nlohmann::json;

// The fixed metrics, counting the bytes of text measured and drawn.
class CountingMeasurer : public ui::FixedTextMeasurer {
 public:
  double widthOfText(std::string_view text, const ui::Font& font) override {
    bytes += text.size();
    return FixedTextMeasurer::widthOfText(text, font);
  }
  void drawLine(cairo_t* cr, std::string_view text, const ui::Font& font,
                ui::Point origin) override {
    bytes += text.size();
    FixedTextMeasurer::drawLine(cr, text, font, origin);
  }
  size_t bytes = 0;
};

json property(const std::string& value) { return json::array({{{"value", value}}}); }

// Small replies of each kind the conversation shows.
json plainReply() {
  return {{"answer",
           {{"template", "answer"},
            {"inputText", "What is the word?"},
            {"answeredQuestion", "What is the word, in other words?"},
            {"fullAnswerText", "The <b>word</b> is bird."},
            {"spokenAnswerText", "The word is bird."},
            {"allowFeedback", true}}},
          {"byTheWay",
           {{"text", "By the way, you can also ask <b>what a bird is</b>."},
            {"question", "what is a bird"}}}};
}

json listReply() {
  json entity = {{"obid", "[cafe]"},
                 {"layout", "no-image"},
                 {"title", {{"text", "Cafe Lumen"}, {"url", "https://example.com/cafe"}}},
                 {"subTitles", json::array({{{"text", "12 Harbour Street"}}})},
                 {"properties", {{"bucket", property("Nearby")}}}};
  json second = {{"obid", "[bakery]"}, {"layout", "no-image"}, {"title", {{"text", "Bakery"}}}};
  return {{"answer",
           {{"template", "answer"},
            {"inputText", "Where can I get coffee?"},
            // Longer than a list's header shows: the spoken text shows instead.
            {"fullAnswerText", std::string(200, 'c')},
            {"listIntroductionText", "Coffee near you:"},
            {"spokenAnswerText", "Two places near you."},
            {"allowFeedback", true},
            {"answerEntities", json::array({entity, second})}}}};
}

json timeReply() {
  return {{"answer",
           {{"template", "answer"},
            {"inputText", "What time is it in Tokyo?"},
            {"fullAnswerText", "It is 9:42 pm in Tokyo."},
            {"spokenAnswerText", "It is 9:42 pm in Tokyo."},
            {"mainEntity",
             {{"obid", "[time]"},
              {"properties",
               {{"widget", property("time")},
                {"hour", property("9")},
                {"minute", property("42")},
                {"am_pm", property("PM")},
                {"widgetSubtitle", property("Monday, 14 December")}}}}},
            {"questionEntities",
             json::array({{{"obid", "[tokyo]"},
                           {"title", {{"text", "Tokyo"}}},
                           {"properties", {{"name", property("Tokyo, Japan")}}}}})}}}};
}

json personReply() {
  return {{"answer",
           {{"template", "answer"},
            {"inputText", "Who was Ada Lovelace?"},
            {"fullAnswerText", "An English mathematician."},
            {"spokenAnswerText", "An English mathematician."},
            {"mainEntity",
             {{"obid", "[ada]"},
              // A person card shows only with a portrait.
              {"image",
               {{"value", platform::Base64::encode(testsupport::solidPng(8, 8, 0.4, 0.4, 0.4))}}},
              {"title", {{"text", "Ada Lovelace"}}},
              {"properties",
               {{"widget", property("person")},
                {"widgetTitle", property("Ada Lovelace")},
                {"widgetSubtitle", property("Mathematician, 1815-1852")}}}}}}}};
}

struct Field {
  const char* name;
  json (*reply)();
  const char* pointer;  // where the text goes in the reply
};

const Field kFields[] = {
    {"the question", plainReply, "/answer/inputText"},
    {"the answered question", plainReply, "/answer/answeredQuestion"},
    {"the answer text", plainReply, "/answer/fullAnswerText"},
    {"the by-the-way line", plainReply, "/byTheWay/text"},
    {"a list's spoken text", listReply, "/answer/spokenAnswerText"},
    {"a list row's title", listReply, "/answer/answerEntities/0/title/text"},
    {"a list row's subtitle", listReply, "/answer/answerEntities/0/subTitles/0/text"},
    {"a list section's title", listReply, "/answer/answerEntities/0/properties/bucket/0/value"},
    {"the time card's place", timeReply, "/answer/questionEntities/0/properties/name/0/value"},
    {"the time card's date", timeReply, "/answer/mainEntity/properties/widgetSubtitle/0/value"},
    {"the time card's hours", timeReply, "/answer/mainEntity/properties/hour/0/value"},
    {"the time card's half of the day", timeReply, "/answer/mainEntity/properties/am_pm/0/value"},
    {"the person card's name", personReply, "/answer/mainEntity/properties/widgetTitle/0/value"},
    {"the person card's line", personReply, "/answer/mainEntity/properties/widgetSubtitle/0/value"},
};

// A length that shows in full or nearly, and two that no one reads to the end.
const size_t kLengths[] = {1000, 25000, 200000};

// One unbroken word of `length` characters (ten different letters over and over).
std::string longWord(size_t length) {
  std::string word;
  word.reserve(length);
  for (size_t i = 0; i < length; ++i) word += static_cast<char>('a' + i % 10);
  return word;
}

class LongReplyTextsTest : public answerstest::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    ui::TextMeasurer::setCurrent(measurer_);
  }
  void TearDown() override {
    ui::TextMeasurer::setCurrent(nullptr);
    StoreFixture::TearDown();
  }

  // A conversation on the store in a phone-sized window, its first frame made.
  struct Shown {
    std::shared_ptr<platform::ManagedObjectContext> main;
    std::shared_ptr<ZubConversationViewController> conversation;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<ui::Window> window;
  };
  Shown show(const std::shared_ptr<ZubPersistantStoreManager>& manager) {
    Shown shown;
    shown.main = context();
    shown.main->setRetainsRegisteredObjects(true);  // as the application's main context
    shown.conversation = ZubConversationViewController::create(ui::TableViewStyle::Grouped);
    shown.conversation->setManagedObjectContext(shown.main);
    shown.conversation->setPersistantStoreManager(manager);
    shown.navigation = std::make_shared<ui::NavigationController>();
    shown.navigation->setViewControllers({shown.conversation}, false);
    shown.window = std::make_shared<ui::Window>(ui::Size{320, 568}, 2);
    shown.navigation->view()->setFrame(shown.window->bounds());
    shown.window->addSubview(shown.navigation->view());
    shown.conversation->viewWillAppear(false);
    EXPECT_TRUE(shown.window->snapshot());
    return shown;
  }
  static void close(Shown& shown) {
    shown.window.reset();
    shown.navigation.reset();
    shown.conversation.reset();
    shown.main.reset();
    platform::RunLoop::main().runPending();
  }

  // Stores `reply` as the application does, and tells the conversation as the application does:
  // each save merged into the main context, then announced.
  static void storeAndAnnounce(ZubPersistantStoreManager& manager, json reply,
                               platform::ManagedObjectContext& main) {
    std::mutex mutex;
    std::vector<platform::UserInfo> saves;
    auto& center = platform::NotificationCenter::defaultCenter();
    auto token = center.addObserver(platform::ManagedObjectContext::kDidSaveNotification, nullptr,
                                    [&](const platform::Notification& notification) {
                                      std::lock_guard lock(mutex);
                                      saves.push_back(notification.userInfo);
                                    });
    ZubFilterNulls(reply);
    manager.storageQueue()->sync([&] {
      manager.storeAnswerFromDictionary(reply["answer"], std::string("request"), nullptr);
      if (reply.contains("byTheWay")) manager.storeByTheWayFromDictionary(reply["byTheWay"]);
    });
    center.removeObserver(token);
    for (const platform::UserInfo& info : saves) {
      if (auto changes = platform::SaveChanges::from(info)) main.mergeChanges(*changes);
      center.post(ZubStoreUpdatedNotification, nullptr, info);
      platform::RunLoop::main().runPending();
    }
  }

  // What showing `reply` costs in bytes of text measured and drawn: its arrival in a
  // conversation on screen (its rows made and drawn), then the first frame of a conversation
  // made afresh on the store that holds it, as at the next launch.
  size_t costOfShowing(json reply) {
    store_.reset();
    EXPECT_FALSE(platform::PersistentStore::destroy(dir_ / "Zub.cd.sqlite"));
    openStore();
    auto manager = ZubPersistantStoreManager::create(store_);
    manager->storageQueue()->waitUntilIdle();
    Shown arriving = show(manager);

    measurer_->bytes = 0;
    storeAndAnnounce(*manager, std::move(reply), *arriving.main);
    EXPECT_TRUE(arriving.window->snapshot());
    close(arriving);
    Shown relaunched = show(manager);
    const size_t cost = measurer_->bytes;

    close(relaunched);
    manager->storageQueue()->waitUntilIdle();
    return cost;
  }

  std::shared_ptr<CountingMeasurer> measurer_ = std::make_shared<CountingMeasurer>();
};

TEST_F(LongReplyTextsTest, ShowingAnyTextOfAReplyCostsNoMoreThanAFewTimesItsLength) {
  for (const Field& field : kFields) {
    SCOPED_TRACE(field.name);
    const size_t usual = costOfShowing(field.reply());
    for (size_t length : kLengths) {
      SCOPED_TRACE(std::to_string(length) + " characters");
      json reply = field.reply();
      reply[json::json_pointer(field.pointer)] = longWord(length);
      const size_t cost = costOfShowing(std::move(reply));
      if (length == kLengths[0]) {
        EXPECT_GT(cost, usual) << "the text shows";
      } else {
        // What the usual reply costs, and the text a few times over: what is laid out of it
        // when it arrives and again at the next launch, and what is drawn.
        EXPECT_LE(cost, usual + 4 * length) << "bytes measured and drawn";
      }
    }
  }
}

}  // namespace
