/*
 * Checks the cards an answer can show: a clock, a person and a map of places. Tests write an
 * answer as JSON, turn it into records through the base fixture, and ask a card class for a filled
 * view. Cards are pooled, and one counts as free when it has no superview, even while a test still
 * points to it, so two cards can be had at once only if the first is put in row_. A reused card
 * brings along its earlier contents, which is why several tests check what a refill has to
 * replace.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/ZubColors.h"
#include "app/conversation/AnswerRecordsFixture.h"
#include "app/conversation/ZubConversationLocalSubview.h"
#include "app/conversation/ZubConversationPersonSubview.h"
#include "app/conversation/ZubConversationSubview.h"
#include "app/conversation/ZubConversationTimeSubview.h"
#include "app/map/ZubMapController.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "support/ScopedEnvironment.h"
#include "ui/TextMeasurer.h"
#include "ui/Window.h"

namespace {

using nlohmann::json;

// The explicit array keeps the value inside a list: property("10") is [{"value": "10"}], not a
// bare object.
json property(const std::string& value) { return json::array({{{"value", value}}}); }

class ZubCardsTest : public celltest::AnswerRecordsFixture {
 protected:
  void SetUp() override {
    celltest::AnswerRecordsFixture::SetUp();
    // With this maker each place card gets a ZubMapController over its places, which the pin test
    // below casts back to. It has to be set before the first place card is filled.
    ZubConversationLocalSubview::setMapMaker([](const ZubConversationLocalSubview::Places& places) {
      return ZubMapController::create(ZubMapController::EntityList(places.begin(), places.end()));
    });
  }
  void TearDown() override {
    ZubConversationLocalSubview::setMapMaker(nullptr);
    // Both hooks are set on the class and outlast a test. The opener of the tap test refers to a
    // local vector there, so it must not stay installed.
    ZubConversationLocalSubview::setMapOpener(nullptr);
    row_.reset();  // lets every card go back to its pool
    celltest::AnswerRecordsFixture::TearDown();
  }

  // The ids are built from the hour and the place, so answers for different hours have different
  // main entities. The number of places matters: one gives the card its title, two leave the title
  // empty.
  std::shared_ptr<ZubAnswer> timeAnswer(const std::string& hour, std::vector<std::string> places) {
    json questions = json::array();
    for (const auto& place : places) {
      questions.push_back({{"obid", "q" + place}, {"properties", {{"name", property(place)}}}});
    }
    return answerFrom({{"fullAnswerText", "It is " + hour + "."},
                       {"mainEntity",
                        {{"obid", "m" + hour},
                         {"properties",
                          {{"widget", property("time")},
                           {"hour", property(hour)},
                           {"minute", property("05")},
                           {"am_pm", property("pm")},
                           {"widgetSubtitle", property("Monday")}}}}},
                       {"questionEntities", questions}});
  }
  // The image value may be a web address or Base64 data; both travel in the same field.
  std::shared_ptr<ZubAnswer> personAnswer(const std::string& title, const std::string& image) {
    return answerFrom({{"fullAnswerText", title},
                       {"mainEntity",
                        {{"obid", "p" + title},
                         {"image", {{"value", image}}},
                         {"properties",
                          {{"widget", property("person")},
                           {"widgetTitle", property(title)},
                           {"widgetSubtitle", property("Writer")}}}}}});
  }
  // Each place lies 0.01 degrees further north and east than the one before, so a pin tells its
  // own index: place 2 is at latitude 51.52.
  std::shared_ptr<ZubAnswer> localAnswer(size_t places) {
    std::vector<json> entities;
    for (size_t i = 0; i < places; ++i) {
      entities.push_back({{"title", {{"text", "Place " + std::to_string(i)}}},
                          {"properties",
                           {{"latitude", property(std::to_string(51.5 + 0.01 * i))},
                            {"longitude", property(std::to_string(-0.12 + 0.01 * i))}}}});
    }
    return listAnswer(entities, {{"properties", {{"widget", property("local")}}}});
  }

  // A row the cards are placed in, as the conversation places them.
  std::shared_ptr<ui::View> row_ = std::make_shared<ui::View>(ui::Rect(0, 0, 304, 400));
};

TEST_F(ZubCardsTest, EachWidgetHasItsCardKindAndHeight) {
  struct Case {
    ZubWidgetType widget;
    double height;
  };
  for (const auto& c :
       {Case{ZubWidgetTime, 154}, Case{ZubWidgetPerson, 154}, Case{ZubWidgetLocal, 182}}) {
    auto kind = ZubConversationSubview::forWidget(c.widget);
    ASSERT_TRUE(kind);
    EXPECT_EQ(kind->height(), c.height);
  }
  EXPECT_FALSE(ZubConversationSubview::forWidget(ZubWidgetNone));
  // A value outside the listed widgets gives no card kind either, rather than some default card.
  EXPECT_FALSE(ZubConversationSubview::forWidget(static_cast<ZubWidgetType>(9)));

  auto answer = timeAnswer("10", {"Paris"});
  auto card = ZubConversationSubview::forWidget(answer->widget())->viewForAnswer(*answer);
  // The card is asked for through the general lookup, so the cast checks that the widget of the
  // stored answer led to the clock card.
  ASSERT_NE(std::dynamic_pointer_cast<ZubConversationTimeSubview>(card), nullptr);
  EXPECT_EQ(card->frame(), ui::Rect(0, 0, 301, 154));
}

TEST_F(ZubCardsTest, CardsOnScreenTogetherAreDistinctAndAFreedCardIsReusedForAnotherAnswer) {
  auto paris = timeAnswer("10", {"Paris"});
  auto tokyo = timeAnswer("6", {"Tokyo"});
  auto both = timeAnswer("7", {"Rome", "Oslo"});
  auto first = ZubConversationTimeSubview::viewForAnswer(*paris);
  // Being in the row is what marks the card as taken. Without this line the next call would be
  // handed the same card and overwrite Paris with Tokyo.
  row_->addSubview(first);
  auto second = ZubConversationTimeSubview::viewForAnswer(*tokyo);
  row_->addSubview(second);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->titleLabel()->text(), "Paris");
  EXPECT_EQ(second->titleLabel()->text(), "Tokyo");
  // The pool belongs to the class and may already hold cards of earlier tests, so just the change
  // in its size is meaningful.
  size_t made = ZubConversationTimeSubview::poolSize();

  // The row of the first answer is refilled: its card goes back to the pool.
  first->setFrame(ui::Rect(1, 60, 301, 154));
  first->removeFromSuperview();
  auto third = ZubConversationTimeSubview::viewForAnswer(*both);
  // The variable first still refers to the card, so reuse cannot depend on the card being
  // unreferenced; leaving the superview is enough.
  EXPECT_EQ(third, first);
  EXPECT_EQ(ZubConversationTimeSubview::poolSize(), made);
  EXPECT_EQ(third->frame(), ui::Rect(0, 0, 301, 154));
  // Only the new answer shows: two question entities give no title.
  EXPECT_EQ(third->titleLabel()->text(), "");
  EXPECT_EQ(third->hoursLabel()->text(), "7");
  EXPECT_EQ(third->minutesLabel()->text(), "05");
  EXPECT_EQ(third->amLabel()->text(), "pm");
  EXPECT_EQ(third->subTitleLabel()->text(), "Monday");
}

TEST_F(ZubCardsTest, MissingTimePropertiesGiveEmptyLabels) {
  auto answer =
      answerFrom({{"fullAnswerText", "Soon."},
                  {"mainEntity", {{"obid", "m"}, {"properties", {{"widget", property("time")}}}}}});
  auto card = ZubConversationTimeSubview::viewForAnswer(*answer);
  for (const auto& label : {card->titleLabel(), card->subTitleLabel(), card->amLabel(),
                            card->hoursLabel(), card->minutesLabel()}) {
    // A missing property gives an empty string, not a leftover from whatever answer the pooled
    // card showed before.
    EXPECT_EQ(label->text(), "");
  }
}

// The hours and the minutes are centred in labels of their own, so a one-digit hour leaves a wide
// gap on its side: the separator sits half-way between the digits as written, not between the
// labels.
TEST_F(ZubCardsTest, TheClockSeparatorSitsHalfWayBetweenTheHoursAndMinutesAsWritten) {
  struct Case {
    std::string hour;
    std::string minute;
  } cases[] = {{"9", "42"}, {"12", "05"}, {"10", "5"}, {"1", "1"}};
  auto measurer = ui::TextMeasurer::current();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hour + ":" + c.minute);
    auto answer = answerFrom({{"fullAnswerText", "It is late."},
                              {"mainEntity",
                               {{"obid", "m" + c.hour + c.minute},
                                {"properties",
                                 {{"widget", property("time")},
                                  {"hour", property(c.hour)},
                                  {"minute", property(c.minute)}}}}}});
    auto card = ZubConversationTimeSubview::viewForAnswer(*answer);
    auto hours = card->hoursLabel();
    auto minutes = card->minutesLabel();
    // The text is centred, so it ends half its width past the middle of the label. If a digit were
    // 10 points wide, "9" would end 5 points past the middle and "12" would end 10 past it, and
    // the separator has to move accordingly.
    double hoursEnd = hours->frame().midX() + measurer->widthOfText(c.hour, hours->font()) / 2;
    double minutesStart =
        minutes->frame().midX() - measurer->widthOfText(c.minute, minutes->font()) / 2;
    ui::Rect separator = card->separatorView()->frame();
    EXPECT_FALSE(card->separatorView()->isHidden());
    EXPECT_GT(separator.width(), 0);
    EXPECT_GT(separator.minX(), hoursEnd);
    EXPECT_LT(separator.maxX(), minutesStart);
    // Equal gaps on both sides are what half-way means here; the tolerance covers floating-point
    // rounding and nothing more.
    EXPECT_NEAR(separator.minX() - hoursEnd, minutesStart - separator.maxX(), 1e-9);
    // Level with the digits.
    EXPECT_GT(separator.minY(), hours->frame().minY());
    EXPECT_LT(separator.maxY(), hours->frame().maxY());
  }
}

// The separator is placed between two pieces of text, so it needs both; with one missing it is
// hidden rather than placed against an empty label.
TEST_F(ZubCardsTest, TheClockShowsNoSeparatorWithoutHoursOrMinutes) {
  struct Case {
    const char* name;
    json properties;
  } cases[] = {
      {"neither", {{"widget", property("time")}}},
      {"hours only", {{"widget", property("time")}, {"hour", property("9")}}},
      {"minutes only", {{"widget", property("time")}, {"minute", property("42")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = answerFrom({{"fullAnswerText", "Soon."},
                              {"mainEntity", {{"obid", c.name}, {"properties", c.properties}}}});
    EXPECT_TRUE(ZubConversationTimeSubview::viewForAnswer(*answer)->separatorView()->isHidden());
  }
}

TEST_F(ZubCardsTest, APersonCardStaysGreyBlackAndShowsOnlyItsOwnAnswer) {
  std::string blue = celltest::png(5, 8, 0, 0, 1);
  auto ada = personAnswer("Ada Lovelace", base64(blue));
  auto card = ZubConversationPersonSubview::viewForAnswer(*ada);
  // The card keeps its own colour whatever it is told, so a caller that recolours the views of a
  // row cannot change it.
  card->setBackgroundColor(ui::Color::white());
  EXPECT_EQ(card->backgroundColor(), ui::Color(ZubColors::zubGreyBlackColor()));
  // Also through the plain view that the card kinds hand out.
  card->removeFromSuperview();
  std::shared_ptr<ui::View> view =
      ZubConversationSubview::forWidget(ZubWidgetPerson)->viewForAnswer(*ada);
  ASSERT_EQ(view, card);
  // The call now goes through the base type and must still reach the card's own handling of the
  // colour.
  view->setBackgroundColor(ui::Color::white());
  EXPECT_EQ(view->backgroundColor(), ui::Color(ZubColors::zubGreyBlackColor()));
  EXPECT_EQ(card->titleLabel()->text(), "Ada Lovelace");
  EXPECT_EQ(card->titleLabel()->frame().origin, (ui::Point{11, 11}));
  EXPECT_LE(card->titleLabel()->frame().width(), 165);
  EXPECT_EQ(card->subTitleLabel()->frame().origin, (ui::Point{11, 91}));
  ASSERT_NE(card->imageView()->image(), nullptr);
  // The picture was made 5 pixels wide, so the width shows that it is this person's picture.
  EXPECT_EQ(card->imageView()->image()->pixelWidth(), 5);

  // Not placed in a row: the same card is filled for the next answer, whose picture is no
  // picture at all; the grey area shows instead of the previous person.
  auto nobody = personAnswer(std::string(200, 'n'), "not%base64");
  auto again = ZubConversationPersonSubview::viewForAnswer(*nobody);
  EXPECT_EQ(again, card);
  EXPECT_EQ(again->imageView()->image(), nullptr);
  // At most three lines of 18-point text.
  EXPECT_LE(again->titleLabel()->frame().height(), std::ceil(3 * 18 * 1.2));
}

TEST_F(ZubCardsTest, ALatePictureNeverLandsInAPooledPersonCard) {
  // The pictures differ in width, 9 pixels for Ada and 4 for Alan, so the width alone tells which
  // one a card ended up with.
  cachePicture("https://img.example/ada.png", celltest::png(9, 9, 1, 0, 0));
  auto ada = personAnswer("Ada", "https://img.example/ada.png");
  auto alan = personAnswer("Alan", base64(celltest::png(4, 4, 0, 1, 0)));

  auto card = ZubConversationPersonSubview::viewForAnswer(*ada);
  row_->addSubview(card);
  EXPECT_EQ(card->imageView()->image(), nullptr);  // no placeholder while it loads
  // The card is given up while Ada's picture is still on its way, and is then filled for Alan; the
  // request made for Ada must no longer reach it.
  card->removeFromSuperview();
  auto reused = ZubConversationPersonSubview::viewForAnswer(*alan);
  ASSERT_EQ(reused, card);

  // The witness asks for the same address after the card did. Once its picture has arrived, the
  // card's older request has had its chance to deliver too, and the loop is then run once more for
  // callbacks still queued. Without this wait the test could pass merely by looking too early.
  auto witness = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 9, 9));
  loader_->setImageWithURL(witness, "https://img.example/ada.png");
  ASSERT_TRUE(waitForPictureWidth(witness, 9));
  platform::RunLoop::main().runPending();
  ASSERT_NE(reused->imageView()->image(), nullptr);
  EXPECT_EQ(reused->imageView()->image()->pixelWidth(), 4);
  EXPECT_EQ(reused->titleLabel()->text(), "Alan");
}

// An unexpanded list shows the smaller of its length and five: six places give five, and five give
// five either way. The cards are not put in a row, so one can be refilled from case to case, and
// pins left from a longer list would show up as a wrong count.
TEST_F(ZubCardsTest, APlaceCardShowsTheFirstFivePlacesUntilTheListIsExpanded) {
  struct Case {
    size_t places;
    bool expanded;
    size_t shown;
  };
  for (const auto& c : {Case{6, false, 5}, Case{6, true, 6}, Case{5, false, 5}, Case{5, true, 5},
                        Case{0, false, 0}}) {
    SCOPED_TRACE(std::to_string(c.places) + (c.expanded ? " expanded" : ""));
    auto answer = localAnswer(c.places);
    answer->setIsExpanded(c.expanded);
    auto card = ZubConversationLocalSubview::viewForAnswer(*answer);
    auto entities = answer->answerEntities();
    ASSERT_EQ(card->data().size(), c.shown);
    for (size_t i = 0; i < c.shown; ++i) EXPECT_EQ(card->data()[i], entities[i]);
    // The card's map pins exactly those places, in order; the pins of the last fill are gone.
    auto map = std::dynamic_pointer_cast<ZubMapController>(card->mapController());
    // The cast works because the maker installed in SetUp returns this type.
    ASSERT_NE(map, nullptr);
    const auto& pins = map->annotations();
    ASSERT_EQ(pins.size(), c.shown);
    EXPECT_EQ(card->mapView()->annotations().size(), c.shown);
    for (size_t i = 0; i < c.shown; ++i) {
      // The pins must follow the order of the places: pin 3 belongs at 51.53. The coordinate went
      // through text on its way, so it is compared as a rounded double.
      EXPECT_DOUBLE_EQ(pins[i]->coordinate().latitude, 51.5 + 0.01 * static_cast<double>(i));
    }
  }
}

// The map fills the card but for its dark top and bottom edge, shows no user place even when
// one is set, and leaves every touch to the card.
TEST_F(ZubCardsTest, APlaceCardsMapLeavesItsEdgesAndTouchesToTheCard) {
  testsupport::ScopedEnvironment environment;
  // The location is set before the card is made, so there is a user place to show and its absence
  // is the map's own doing.
  environment.set("ZUB_LOCATION", "51.5,-0.12");
  auto card = ZubConversationLocalSubview::viewForAnswer(*localAnswer(3));
  auto map = card->mapView();
  ASSERT_NE(map, nullptr);
  EXPECT_FALSE(map->showsUserLocation());
  EXPECT_FALSE(map->userLocation()->location());
  ui::Point topLeft = map->convertPointToView({0, 0}, card.get());
  ui::Point bottomRight =
      map->convertPointToView({map->bounds().width(), map->bounds().height()}, card.get());
  // In card coordinates the map runs from y = 1 to y = 181 of 182, which leaves one point at the
  // top and one at the bottom.
  EXPECT_EQ(topLeft, (ui::Point{0, 1}));
  EXPECT_EQ(bottomRight, (ui::Point{301, 181}));
  EXPECT_EQ(card->bounds().height(), 182);
  // All three points lie over the map, two of them close to its corners, so getting the card back
  // shows that the map takes no touches itself.
  for (ui::Point inside : {ui::Point{150, 91}, ui::Point{5, 5}, ui::Point{296, 177}}) {
    EXPECT_EQ(card->hitTest(inside, nullptr), card) << inside.x << "," << inside.y;
  }
}

TEST_F(ZubCardsTest, OneTapOnAReusedPlaceCardOpensOneMapOfItsPlaces) {
  std::vector<size_t> opened;
  ZubConversationLocalSubview::setMapOpener(
      [&opened](const ZubConversationLocalSubview::Places& places) {
        opened.push_back(places.size());
      });
  auto window = std::make_shared<ui::Window>(ui::Size{320, 568}, 1);
  window->addSubview(row_);

  // The first fill has seven places and the second three, so the number passed to the opener tells
  // which fill the tap belongs to.
  auto card = ZubConversationLocalSubview::viewForAnswer(*localAnswer(7));
  row_->addSubview(card);
  card->removeFromSuperview();
  auto answer = localAnswer(3);
  auto again = ZubConversationLocalSubview::viewForAnswer(*answer);
  ASSERT_EQ(again, card);
  again->setFrame(ui::Rect(1, 40, 301, 182));
  row_->addSubview(again);
  window->layoutIfNeeded();

  // The card covers x from 1 to 302 and y from 40 to 222 in the window, so this touch lands at
  // (149, 80) in the card, on top of its map.
  window->touchDown({150, 120});
  window->touchUp({150, 120});
  platform::RunLoop::main().runPending();
  EXPECT_EQ(opened, std::vector<size_t>{3});
  // Refilling must not add a second recognizer: with two on the card, one tap would open two maps.
  EXPECT_EQ(card->gestureRecognizers().size(), 1u);
}

}  // namespace
