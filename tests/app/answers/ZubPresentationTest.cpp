/*
 * Checks what an answer and its entities present to the user: waiting, failure and spoken texts,
 * widget type, images, coordinates and links. Records are built with setters in one unsaved
 * context, without any JSON population. Waiting texts also depend on the clock, on two preferences
 * and on the global network status, which outlive a test; the fixture therefore resets the
 * preferences and the status both before and after each one. Expected texts are looked up in the
 * string table rather than written out.
 */
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "AnswersTestSupport.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubEntity.h"
#include "app/models/ZubNetworkStatus.h"
#include "app/models/ZubProperty.h"
#include "app/models/ZubQuestionEntity.h"
#include "app/models/ZubTitle.h"
#include "platform/Preferences.h"
#include "platform/StringTable.h"

namespace {

using platform::StringTable;

// Builds strings of an exact character count for the length tests; zero or fewer repeats give an
// empty string.
std::string repeat(const char* text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

// The waiting texts are picked at random from three, so a test can ask only whether a text belongs
// to the family.
bool inFamily(const std::array<std::string, 3>& family, const std::string& text) {
  return std::find(family.begin(), family.end(), text) != family.end();
}

class ZubPresentationTest : public answerstest::StoreFixture {
 protected:
  void SetUp() override {
    // The base set-up comes first because the store has to be ready before a context is taken from
    // it.
    StoreFixture::SetUp();
    moc_ = context();
    prefs_ = platform::Preferences::standard();
    // Without these keys the defaults apply: 20 seconds and the text from the string table.
    prefs_->removeObjectForKey("kZub_Timeout");
    prefs_->removeObjectForKey("kZub_Timeout_Text");
    // Status 1 lets a queued question show the sending texts; with 0 it shows the unreachable text
    // instead.
    ZubNetworkStatus::setCurrent(1);
  }
  void TearDown() override {
    prefs_->removeObjectForKey("kZub_Timeout");
    prefs_->removeObjectForKey("kZub_Timeout_Text");
    prefs_->synchronize();
    ZubNetworkStatus::setCurrent(1);
    StoreFixture::TearDown();
  }
  std::shared_ptr<ZubAnswer> answer() { return insert<ZubAnswer>(moc_); }
  // Attaches a property straight to an entity. Passing no value creates a record that has a key
  // but no value, a case that the number lookups must handle.
  void property(const std::shared_ptr<ZubBaseEntity>& entity, const std::string& key,
                std::optional<std::string> value) {
    auto record = insert<ZubProperty>(moc_);
    record->setKey(key);
    record->setValue(std::move(value));
    record->setParentEntity(entity);
  }

  std::shared_ptr<platform::ManagedObjectContext> moc_;
  std::shared_ptr<platform::Preferences> prefs_;
};

// New, Mid and Old each stand for three interchangeable texts, so a row names the family and not
// the text. Failure is one fixed text.
enum class Family { New, Mid, Old, Failure, SendingNew, SendingOld, Unreachable };

// The stage follows from the age, and the interval belongs to the stage: 2 for New, 4 for Mid, and
// the time limit less 6 for Old, so 20 - 6 = 14 by default and 30 - 6 = 24 for "30000ms". A short
// limit does not cut the early stages: with "5000" a question aged 5.5 seconds is past its 5
// seconds but still Mid, and turns to Failure at 6.
TEST_F(ZubPresentationTest, WaitingTextAndIntervalFollowTheAgeOfASentQuestion) {
  struct Case {
    const char* timeout;  // nullptr: no preference
    double age;
    Family family;
    double interval;
  } cases[] = {
      {nullptr, 0, Family::New, 2.0},     {nullptr, 1, Family::New, 2.0},
      {nullptr, 2, Family::Mid, 4.0},     {nullptr, 3, Family::Mid, 4.0},
      {nullptr, 10, Family::Old, 14.0},   {nullptr, 19.9, Family::Old, 14.0},
      {nullptr, 20, Family::Failure, 0},  {nullptr, 25, Family::Failure, 0},
      {"5000", 5.5, Family::Mid, 4.0},    {"5000", 6, Family::Failure, 0},
      {"999", 1, Family::New, 2.0},       {"999", 6, Family::Failure, 0},
      {"", 10, Family::Old, 14.0},        {"abc", 3, Family::Mid, 4.0},
      {"30000ms", 20, Family::Old, 24.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.timeout ? c.timeout : "(none)") << " at " << c.age);
    if (c.timeout) {
      prefs_->setObject(c.timeout, "kZub_Timeout");
    } else {
      prefs_->removeObjectForKey("kZub_Timeout");
    }
    auto waiting = answer();
    // Both times are set, and the thinking texts still appear, so a sent time takes precedence
    // over the queued one.
    waiting->setQueued(nowSeconds() - c.age - 1);
    // The clock runs on until the texts are read. Ages on a lower bound, such as 2 or 20, only
    // move further past it, while 19.9 leaves a tenth of a second before the answer would count as
    // failed.
    waiting->setSent(nowSeconds() - c.age);
    std::string text = waiting->noResultText();
    switch (c.family) {
      case Family::New:
        EXPECT_TRUE(inFamily(ZubAnswer::thinkingNewTextArray(), text)) << text;
        break;
      case Family::Mid:
        EXPECT_TRUE(inFamily(ZubAnswer::thinkingMidTextArray(), text)) << text;
        break;
      case Family::Old:
        EXPECT_TRUE(inFamily(ZubAnswer::thinkingOldTextArray(), text)) << text;
        break;
      default:
        EXPECT_EQ(text, StringTable::localizedString("TIMEOUT_TEXT"));
    }
    EXPECT_EQ(waiting->waitingTimeInterval(), c.interval);
  }
}

// The preference is in milliseconds and the result in whole seconds, cut towards zero: "999" gives
// 0 and "-4500" gives -4. A missing or empty value means the default of 20, but unreadable text
// such as "abc" gives 0. Strings and numbers are both accepted.
TEST_F(ZubPresentationTest, FailureTimeComesFromThePreference) {
  struct Case {
    std::optional<nlohmann::json> value;
    int seconds;
  } cases[] = {{std::nullopt, 20}, {"", 20},      {"15000", 15}, {"999", 0},
               {"abc", 0},         {"-4500", -4}, {15000, 15},   {"2500.9", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value->dump() : "(none)");
    if (c.value) {
      prefs_->setObject(*c.value, "kZub_Timeout");
    } else {
      prefs_->removeObjectForKey("kZub_Timeout");
    }
    EXPECT_EQ(ZubAnswer::failureTime(), c.seconds);
  }
}

TEST_F(ZubPresentationTest, FailureTextPrefersTheConfiguredText) {
  EXPECT_EQ(ZubAnswer::failureText(), StringTable::localizedString("TIMEOUT_TEXT"));
  // An empty text counts as not configured.
  prefs_->setObject("", "kZub_Timeout_Text");
  EXPECT_EQ(ZubAnswer::failureText(), StringTable::localizedString("TIMEOUT_TEXT"));
  prefs_->setObject("Gave up.", "kZub_Timeout_Text");
  EXPECT_EQ(ZubAnswer::failureText(), "Gave up.");
  auto waiting = answer();
  // 100 seconds is well past the default limit of 20, so the configured text also has to come
  // through noResultText().
  waiting->setSent(nowSeconds() - 100);
  EXPECT_EQ(waiting->noResultText(), "Gave up.");
}

// No sent time is set here, so the age counts from queuing. The wording changes somewhere between
// 10 and 15 seconds, but the interval stays at 0.5 in both stages.
TEST_F(ZubPresentationTest, QueuedQuestionShowsSendingOrUnreachableTexts) {
  auto waiting = answer();
  waiting->setQueued(nowSeconds() - 10);
  EXPECT_EQ(waiting->noResultText(), StringTable::localizedString("SENDING_NEW_TEXT"));
  EXPECT_EQ(waiting->waitingTimeInterval(), 0.5);
  waiting->setQueued(nowSeconds() - 15);
  EXPECT_EQ(waiting->noResultText(), StringTable::localizedString("SENDING_OLD_TEXT"));
  EXPECT_EQ(waiting->waitingTimeInterval(), 0.5);
  ZubNetworkStatus::setCurrent(0);
  // Without a network the age makes no difference, neither at 0 nor at 100 seconds.
  for (double age : {0.0, 100.0}) {
    waiting->setQueued(nowSeconds() - age);
    EXPECT_EQ(waiting->noResultText(), StringTable::localizedString("UNREACHABLE_TEXT"));
  }
  // With neither time set the answer counts as failed. The network status is still 0 here, so this
  // also shows that the unreachable text needs a queued time.
  auto nothing = answer();
  EXPECT_EQ(nothing->noResultText(), StringTable::localizedString("TIMEOUT_TEXT"));
  EXPECT_EQ(nothing->waitingTimeInterval(), 0);
}

TEST_F(ZubPresentationTest, TextsComeFromTheStringTable) {
  auto news = ZubAnswer::thinkingNewTextArray();
  EXPECT_EQ(news[0], StringTable::localizedString("THINKING_NEW_1"));
  EXPECT_EQ(news[2], StringTable::localizedString("THINKING_NEW_3"));
  EXPECT_EQ(ZubAnswer::thinkingOldTextArray()[1], StringTable::localizedString("THINKING_OLD_2"));
  EXPECT_EQ(ZubAnswer::connectingNewText(), StringTable::localizedString("CONNECTING_NEW_TEXT"));
  EXPECT_EQ(ZubAnswer::connectingOldText(), StringTable::localizedString("CONNECTING_OLD_TEXT"));
  // Random choice covers the whole family over many calls.
  std::set<std::string> seen;
  // With even odds among three texts, missing one in 200 draws is so unlikely that this check does
  // not fail by chance.
  for (int i = 0; i < 200; ++i) seen.insert(ZubAnswer::thinkingMidText());
  EXPECT_EQ(seen.size(), 3u);
}

// The widget name must match exactly, so "Time" is not "time". A person widget also needs an image
// address on the entity, and an empty string is enough for that. Of these types only the local
// widget makes the answer selectable.
TEST_F(ZubPresentationTest, WidgetFromTheMainEntity) {
  struct Case {
    std::optional<std::string> widget;
    std::optional<std::string> image;
    ZubWidgetType type;
  } cases[] = {
      {"time", std::nullopt, ZubWidgetTime},
      {"Time", std::nullopt, ZubWidgetNone},
      {"person", "", ZubWidgetPerson},
      {"person", std::nullopt, ZubWidgetNone},
      {"local", std::nullopt, ZubWidgetLocal},
      {"map", std::nullopt, ZubWidgetNone},
      {std::nullopt, std::nullopt, ZubWidgetNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widget.value_or("(none)"));
    auto record = answer();
    auto main = insert<ZubEntity>(moc_);
    main->setAnswer(record);
    main->setImageURL(c.image);
    // A row without a widget name adds no property record at all, rather than one with an empty
    // value.
    if (c.widget) property(main, "widget", c.widget);
    EXPECT_EQ(record->widget(), c.type);
    EXPECT_EQ(record->isSelectable(), c.type == ZubWidgetLocal);
  }
  EXPECT_EQ(answer()->widget(), ZubWidgetNone);  // no main entity
}

// The spoken text replaces the displayed one only when there are at least two entities, a
// non-empty spoken text, and a displayed text that is empty or longer than 150 units. A single
// entity keeps even 300 characters. Length is in UTF-16 units, not bytes: 150 two-byte characters
// take 300 bytes but count 150, whereas 76 four-byte characters count 152 and tip over.
TEST_F(ZubPresentationTest, CascadedTextAtTheLengthBoundary) {
  struct Case {
    int entities;
    std::optional<std::string> display, spoken;
    bool showsSpoken;
  } cases[] = {
      {1, std::string(300, 'd'), "s", false},
      {2, std::string(151, 'd'), "s", true},
      {2, std::string(150, 'd'), "s", false},
      {2, std::string(200, 'd'), "", false},
      {2, std::string(200, 'd'), std::nullopt, false},
      {2, "", "s", true},
      {3, std::nullopt, "s", true},
      // Two-byte characters count one UTF-16 unit each, four-byte characters two.
      {2, repeat("\xC3\xA9", 150), "s", false},
      {2, repeat("\xC3\xA9", 151), "s", true},
      {2, repeat("\xF0\x9F\x98\x80", 75), "s", false},
      {2, repeat("\xF0\x9F\x98\x80", 76), "s", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.entities << " entities, display " << (c.display ? c.display->size() : 0));
    auto record = answer();
    record->setDisplayAnswer(c.display);
    record->setSpokenAnswer(c.spoken);
    // Only the number of entities matters to the choice, so they are left without ids or content.
    for (int i = 0; i < c.entities; ++i) insert<ZubAnswerEntity>(moc_)->setAnswer(record);
    EXPECT_EQ(record->cascadedText(),
              c.showsSpoken ? c.spoken.value_or("") : c.display.value_or(""));
  }
}

// Speech falls back to the displayed text only when the spoken one is absent. An empty spoken text
// is used as it is, unlike in cascadedText(), which then keeps the displayed text.
TEST_F(ZubPresentationTest, SpeechTextTakesAnEmptySpokenAnswer) {
  auto record = answer();
  record->setDisplayAnswer(std::string("shown"));
  EXPECT_EQ(record->speechText(), "shown");
  record->setSpokenAnswer(std::string(""));
  EXPECT_EQ(record->speechText(), "");
}

TEST_F(ZubPresentationTest, QuestionImageFromTheFirstQuestionEntityWithOne) {
  auto record = answer();
  EXPECT_EQ(record->questionImageURL(), std::nullopt);
  auto first = insert<ZubQuestionEntity>(moc_);
  // An empty address counts as no image, so the search goes on to the second entity.
  first->setImageURL(std::string(""));
  first->setAnswer(record);
  auto second = insert<ZubQuestionEntity>(moc_);
  second->setImageURL(std::string("https://img/q.png"));
  second->setAnswer(record);
  ASSERT_TRUE(record->questionImageURL());
  EXPECT_EQ(record->questionImageURL()->absoluteString(), "https://img/q.png");
  // An address that cannot be parsed yields no URL instead of an error.
  second->setImageURL(std::string("not a url"));
  EXPECT_EQ(record->questionImageURL(), std::nullopt);
}

// Numbers are stored as text and read from the leading part: "-0.12abc" gives -0.12, and "14.7" is
// cut to zoom level 14.
TEST_F(ZubPresentationTest, EntityNumbersAndLookups) {
  auto entity = insert<ZubEntity>(moc_);
  EXPECT_EQ(entity->latitude(), std::nullopt);
  property(entity, "latitude", std::string("51.5"));
  property(entity, "longitude", std::string("-0.12abc"));
  property(entity, "map_zoom_level", std::string("14.7"));
  property(entity, "address", std::string("1 High St"));
  property(entity, "name", std::string(""));
  EXPECT_EQ(entity->latitude(), 51.5);
  EXPECT_EQ(entity->longitude(), -0.12);
  EXPECT_EQ(entity->mapZoomLevel(), 14);
  EXPECT_EQ(entity->address(), "1 High St");
  // An empty name is returned as it is, while a property that does not exist gives no value, as
  // the next check shows.
  EXPECT_EQ(entity->displayName(), "");
  EXPECT_EQ(entity->displayHint(), std::nullopt);

  auto other = insert<ZubEntity>(moc_);
  property(other, "latitude", std::string("north"));
  property(other, "map_zoom_level", std::nullopt);
  // Text without a leading number reads as 0.0, so a present but unreadable latitude cannot be
  // told from a real zero. A record without a value, as for the zoom level below, reads as
  // missing.
  EXPECT_EQ(other->latitude(), 0.0);
  EXPECT_EQ(other->mapZoomLevel(), std::nullopt);
}

TEST_F(ZubPresentationTest, DisplayTextLinkValues) {
  auto line = insert<ZubTitle>(moc_);
  EXPECT_FALSE(line->showsAsLink(true));
  line->setObid(std::string(""));
  EXPECT_TRUE(line->showsAsLink(true));  // an obid alone makes a link that leads nowhere
  // The argument can turn the link off whatever the line holds.
  EXPECT_FALSE(line->showsAsLink(false));
  EXPECT_EQ(line->tapURL(), std::nullopt);
  line->setLink(std::string("tel:+44+20+7946"));
  ASSERT_TRUE(line->tapURL());
  // In a tel link each plus sign becomes a space, written as %20. The https address below keeps
  // its plus, so the replacement must stay tied to the scheme.
  EXPECT_EQ(line->tapURL()->absoluteString(), "tel:%2044%2020%207946");
  line->setLink(std::string("https://a.example/x+y"));
  EXPECT_EQ(line->tapURL()->absoluteString(), "https://a.example/x+y");
  line->setLink(std::string("not a url"));
  // Showing as a link and having a URL to open are separate questions: an unparsable link still
  // shows as one, so callers must handle a missing tapURL().
  EXPECT_TRUE(line->showsAsLink(true));
  EXPECT_EQ(line->tapURL(), std::nullopt);
}

}  // namespace
