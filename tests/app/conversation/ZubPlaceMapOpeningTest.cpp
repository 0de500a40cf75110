// End to end on the conversation screen: a tap on a place card, or on the map button of a located
// answer without a card, pushes the map screen with the places the answer shows.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/cells/ZubTableCellButton.h"
#include "app/conversation/ConversationTestSupport.h"
#include "app/conversation/ZubConversationLocalSubview.h"
#include "app/map/ZubMapController.h"
#include "ui/HeadlessHost.h"
#include "ui/NavigationController.h"

namespace conversationtest {
namespace {

using nlohmann::json;

// Replies hold each entity property as a list of objects, so `property("local")` gives `[{"value":
// "local"}]`.
json property(const std::string& value) { return json::array({{{"value", value}}}); }

// `count` places in central London, each with a name, an address and a coordinate.
json places(size_t count) {
  // Title and name are the same text, numbered from 1, so the last of five places is "Place 5";
  // the test relies on this when it checks the last pin. Coordinates are strings and step with the
  // index, which keeps the pins apart: the third place is at 51.504, -0.084.
  json list = json::array();
  for (size_t i = 0; i < count; ++i) {
    std::string name = "Place " + std::to_string(i + 1);
    list.push_back({{"obid", "p" + std::to_string(i + 1)},
                    {"title", {{"text", name}}},
                    {"properties",
                     {{"name", property(name)},
                      {"address", property(std::to_string(i + 1) + " High Street")},
                      {"latitude", property(std::to_string(51.50 + 0.002 * i))},
                      {"longitude", property(std::to_string(-0.09 + 0.003 * i))}}}});
  }
  return list;
}

// The first view under `view`, depth first, that `wanted` accepts.
std::shared_ptr<ui::View> find(
    const std::shared_ptr<ui::View>& view,
    const std::function<bool(const std::shared_ptr<ui::View>&)>& wanted) {
  // The view itself is tried before its subviews, and earlier siblings before later ones. Nothing
  // accepted gives nullptr, which the test asserts on before it taps.
  if (wanted(view)) return view;
  for (const auto& sub : view->subviews()) {
    if (auto found = find(sub, wanted)) return found;
  }
  return nullptr;
}

// One tap scenario. `places` is how many the reply carries, and `shown` may be smaller, as when a
// card shows 5 of 7.
struct Case {
  const char* what;
  const char* widget;  // the main entity's widget; "" for none
  size_t places;
  size_t shown;  // pins on the pushed map: the card's places, or all the answer's
};

class ZubPlaceMapOpeningTest : public ConversationFixture,
                               public testing::WithParamInterface<Case> {
 protected:
  // The opener is set on the class, not on one subview, so it would carry over into the next test.
  // It is cleared before the base fixture takes its own state down.
  void TearDown() override {
    ZubConversationLocalSubview::setMapOpener(nullptr);
    ConversationFixture::TearDown();
  }
};

TEST_P(ZubPlaceMapOpeningTest, ATapPushesTheMapOfThePlacesShown) {
  const Case& c = GetParam();
  std::shared_ptr<ZubAnswer> answer;
  apply([&](auto moc) {
    answer = addAnswer(moc, "Coffee near me?");
    json reply = {{"fullAnswerText", "Here are some places."},
                  {"answerEntities", places(c.places)}};
    // Without a widget the reply has no `mainEntity` at all, which leaves the map button as the
    // thing to tap.
    if (*c.widget) {
      reply["mainEntity"] = {{"obid", "m"}, {"properties", {{"widget", property(c.widget)}}}};
    }
    answer->populateFromAnswerDictionary(reply);
    answer->setIsFeedbackSentValue(true);
  });
  // The object made in `apply` belongs to the context given to the lambda. The same record is read
  // again from `main_` by its ID, and the entities compared with the map's data come from this
  // one.
  answer = object<ZubAnswer>(main_, answer->objectID());
  ASSERT_NE(answer, nullptr);
  auto navigation = std::make_shared<ui::NavigationController>();
  auto window = showInWindow(navigation);
  ui::HeadlessHost host(window);
  conversation_->viewWillAppear(false);
  host.advance(1);

  // A card is recognised by its type. The map button shares its type with other buttons, so its
  // normal background image tells it apart.
  std::shared_ptr<ui::View> target =
      *c.widget
          ? find(window,
                 [](const auto& view) {
                   return std::dynamic_pointer_cast<ZubConversationLocalSubview>(view) != nullptr;
                 })
          : find(window, [](const auto& view) {
              auto button = std::dynamic_pointer_cast<ZubTableCellButton>(view);
              return button &&
                     button->backgroundImage(ui::ControlStateNormal) == ui::Image::named("map");
            });
  ASSERT_NE(target, nullptr);
  // Touches are given in window coordinates, so the centre of the target's own bounds is converted
  // first.
  ui::Point tap =
      target->convertPointToWindow({target->bounds().width() / 2, target->bounds().height() / 2});
  // A target laid out beyond the window could not receive the tap; stopping here tells that apart
  // from a tap that opens nothing.
  ASSERT_TRUE(window->bounds().contains(tap)) << "on screen";
  window->touchDown(tap);
  window->touchUp(tap);
  host.advance(1);

  // Two controllers are the conversation and one map; a tap handled twice would leave three.
  ASSERT_EQ(navigation->viewControllers().size(), 2u) << "one tap pushes one map";
  auto map = std::dynamic_pointer_cast<ZubMapController>(navigation->topViewController());
  ASSERT_NE(map, nullptr);
  auto entities = answer->answerEntities();
  ASSERT_EQ(map->data().size(), c.shown);
  // The places must be the answer's first ones, in the answer's order: with 7 sent and 5 shown,
  // entities 0 to 4.
  for (size_t i = 0; i < c.shown; ++i) EXPECT_EQ(map->data()[i], entities[i]) << i;
  ASSERT_EQ(map->annotations().size(), c.shown);
  EXPECT_EQ(map->annotations().back()->title(), "Place " + std::to_string(c.shown));
  // Being on the navigation stack does not prove that the map is displayed; its view must also
  // have joined this window.
  EXPECT_EQ(map->view()->window(), window.get()) << "the map screen shows";
}

INSTANTIATE_TEST_SUITE_P(Taps, ZubPlaceMapOpeningTest,
                         testing::Values(Case{"CardOfACollapsedLongList", "local", 7, 5},
                                         Case{"CardOfAShortList", "local", 3, 3},
                                         Case{"MapButtonOfALocatedAnswerWithoutACard", "", 4, 4}),
                         [](const testing::TestParamInfo<Case>& info) {
                           // The text becomes part of the test's name, so it must be unique among
                           // the cases and hold only letters, digits or underscores.
                           return std::string(info.param.what);
                         });

}  // namespace
}  // namespace conversationtest
