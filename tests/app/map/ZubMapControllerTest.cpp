/*
 * Checks the map screen of an answer: how text coordinates and a zoom level become pins and a
 * visible region, how a route address is built and opened, and what the finished screen looks like
 * pixel by pixel. The fixture turns small literal places into stored entities, hands them to a
 * ZubMapController and reads the result from both the controller and its map view. Addresses end
 * in a recording opener set on the shared application, whose two flags decide how an opening turns
 * out. Alerts are found by their label text in the window's view tree. Time and main loop turns
 * are driven by hand, so a test must act, advance or run the loop, and only then check.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ZubLocationManager.h"
#include "app/answers/AnswersTestSupport.h"
#include "app/map/ZubMapController.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubProperty.h"
#include "platform/RunLoop.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedNumericLocale.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/HeadlessHost.h"
#include "ui/Label.h"
#include "ui/MapBaseLayer.h"
#include "ui/MapCalloutView.h"
#include "ui/MapProjection.h"
#include "ui/MapTileLayer.h"
#include "ui/MapTileLoader.h"
#include "ui/ModalOverlay.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/TextMeasurer.h"
#include "ui/UrlOpener.h"
#include "ui/Window.h"

namespace {

// One entity of an answer, as the answer service sends it: every value is text, and a missing
// value is a missing property.
struct Place {
  // The defaults and the non-explicit constructor let a test write a place as a short braced list:
  // {"10", "20"} has only coordinates, and {{}, {}, "Nowhere"} only a name. An empty pair of
  // braces is a missing value, while "" is a value that is present but empty; the region cases use
  // both.
  Place(std::optional<std::string> latitude = {}, std::optional<std::string> longitude = {},
        std::optional<std::string> name = {}, std::optional<std::string> address = {},
        std::optional<std::string> zoom = {})
      : latitude(std::move(latitude)),
        longitude(std::move(longitude)),
        name(std::move(name)),
        address(std::move(address)),
        zoom(std::move(zoom)) {}
  std::optional<std::string> latitude;
  std::optional<std::string> longitude;
  std::optional<std::string> name;
  std::optional<std::string> address;
  std::optional<std::string> zoom;
};

// Gives each test an entity store, an opener that only records, and an environment without a user
// location. Tests that need a user location set ZUB_LOCATION themselves or pass a location service
// to the controller.
class ZubMapControllerTest : public answerstest::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    moc_ = context();
    // A location set in the shell that runs the tests would otherwise decide the cases that expect
    // an unknown place.
    environment_.unset("ZUB_LOCATION");
    ui::Application::shared().setUrlOpener(opener_);
  }
  void TearDown() override {
    // The application object is shared by the whole process and outlives the fixture, so this
    // test's recorder is taken out before the next test begins.
    ui::Application::shared().setUrlOpener(nullptr);
    StoreFixture::TearDown();
  }

  // Builds the entity the way the controller reads it: one property per value, tied to the entity
  // through its parent link. The result has the base type because the controller's list holds
  // that; a test that needs the answer entity casts it back.
  std::shared_ptr<ZubBaseEntity> entity(const Place& place) {
    auto e = insert<ZubAnswerEntity>(moc_);
    auto add = [&](const char* key, const std::optional<std::string>& value) {
      // No property is inserted for a missing value, so the controller meets a key that is absent
      // and not one with empty text.
      if (!value) return;
      auto property = insert<ZubProperty>(moc_);
      property->setKey(std::string(key));
      property->setValue(*value);
      property->setParentEntity(e);
    };
    add("latitude", place.latitude);
    add("longitude", place.longitude);
    add("name", place.name);
    add("address", place.address);
    add("map_zoom_level", place.zoom);
    return e;
  }
  ZubMapController::EntityList entities(const std::vector<Place>& places) {
    ZubMapController::EntityList list;
    for (const auto& place : places) list.push_back(entity(place));
    return list;
  }
  // A loaded screen for `places`, drawn over the sea only (no picture needed).
  std::shared_ptr<ZubMapController> screen(const std::vector<Place>& places) {
    // create() alone leaves the view unloaded and the pins unmade. The call to mapView() on the
    // next line is what loads it, so callers can read annotations() at once.
    auto map = ZubMapController::create(entities(places));
    map->mapView()->setBaseLayer(ui::MapBaseLayer::load(dir_ / "none.jpg"));
    return map;
  }
  // The window's label showing `text`, searched depth first.
  static std::shared_ptr<ui::Label> labelWithText(const std::shared_ptr<ui::View>& view,
                                                  const std::string& text) {
    // The text must match in full, and the view itself is tried before its subviews. Only the text
    // is compared, not whether the label is hidden or faded, so a null result means that the label
    // has left the tree. The view passed in must not be null.
    if (auto label = std::dynamic_pointer_cast<ui::Label>(view); label && label->text() == text) {
      return label;
    }
    for (const auto& sub : view->subviews()) {
      if (auto found = labelWithText(sub, text)) return found;
    }
    return nullptr;
  }

  // Takes the shown alert away with its OK button and lets it fade out: a shown alert keeps
  // itself (and its window) alive, so none may outlive the test.
  static void tapOk(const std::shared_ptr<ui::Window>& window) {
    auto ok = labelWithText(window, "OK");
    // A failed ASSERT here returns from this helper only; the calling test goes on with its next
    // line.
    ASSERT_NE(ok, nullptr) << "an alert shows";
    ui::HeadlessHost host(window);
    host.tap(ok->convertPointToWindow({ok->bounds().midX(), ok->bounds().midY()}));
    // The alert stays in the tree while it fades, so the check below would still find its OK label
    // if the clock did not move by the full fade time.
    host.advance(ui::ModalOverlay::kFadeDuration);
    EXPECT_EQ(labelWithText(window, "OK"), nullptr) << "the alert has gone";
  }

  std::shared_ptr<platform::ManagedObjectContext> moc_;
  testsupport::ScopedEnvironment environment_;
  // Collects the addresses in order and keeps them until a test clears the list, which the looping
  // tests do for each case. Its flags succeed and opens also keep their last values within a test.
  std::shared_ptr<ui::RecordingUrlOpener> opener_ = std::make_shared<ui::RecordingUrlOpener>();
};

// The world is 2^29 = 536870912 units wide, so longitude 0 lies at 2^28 = 268435456. The vertical
// axis grows southwards: latitude 60 gives a smaller number than the equator and -60 a larger one.
TEST_F(ZubMapControllerTest, PixelSpaceMatchesTheMercatorWorldOf2To29Units) {
  EXPECT_EQ(ZubMapController::longitudeToPixelSpaceX(-180), 0);
  EXPECT_EQ(ZubMapController::longitudeToPixelSpaceX(0), 268435456);
  EXPECT_EQ(ZubMapController::longitudeToPixelSpaceX(180), 536870912);
  EXPECT_EQ(ZubMapController::latitudeToPixelSpaceY(0), 268435456);
  EXPECT_LT(ZubMapController::latitudeToPixelSpaceY(60), 268435456) << "north is up";
  EXPECT_GT(ZubMapController::latitudeToPixelSpaceY(-60), 268435456);
  for (double longitude : {-179.5, -74.006, 2.3522, 151.2093}) {
    double back = ZubMapController::pixelSpaceXToLongitude(
        ZubMapController::longitudeToPixelSpaceX(longitude));
    // One unit is 360 / 2^29, about 6.7e-7 degrees, so the tolerance leaves room for a position
    // that is off by one whole unit.
    EXPECT_NEAR(back, longitude, 1e-6);
  }
  for (double latitude : {-60.0, -33.8688, 12.5, 52.52}) {
    // The single-precision logarithm leaves an error of a few metres.
    double back =
        ZubMapController::pixelSpaceYToLatitude(ZubMapController::latitudeToPixelSpaceY(latitude));
    EXPECT_NEAR(back, latitude, 1e-4);
  }
}

// Each case gives the entities, the pins expected and the region. Several pins get their middle as
// the centre and 1.5 times their spread as the span, but never less than 0.015 degrees: latitudes
// 10 and 12 with longitudes 20 and 26 give the centre 11, 23 and the spans 3 and 9. A spread of
// 0.005 would give 0.0075 and is raised to 0.015, each axis on its own. A zoom level counts only
// when the list has a single entity and that entity has a pin. A coordinate of exactly 0 counts as
// missing.
TEST_F(ZubMapControllerTest, TheRegionFollowsThePinsOrTheZoomLevelOfASinglePlace) {
  // 320 * 256 = 81920 units of pixel space, turned into degrees: half the world, 2^28 units, is
  // 180 degrees.
  const double level12 = 320.0 * 256 * 180 / 268435456;  // 0.054931640625
  struct Case {
    const char* name;
    std::vector<Place> places;
    size_t pins;
    ui::Coordinate center;
    // With a zoom level the latitude span depends on the projection at that latitude, so the level
    // 12 case asks only that it is above zero.
    std::optional<double> latitudeDelta;  // nothing: only checked to be positive
    double longitudeDelta;
  } cases[] = {
      {"nothing usable", {{{}, {}, "Nowhere"}}, 0, {0, 0}, 0.015, 0.015},
      {"no entities", {}, 0, {0, 0}, 0.015, 0.015},
      {"two places", {{"10", "20"}, {"12", "26"}}, 2, {11, 23}, 3, 9},
      {"coincident places", {{"5.5", "7.5"}, {"5.5", "7.5"}}, 2, {5.5, 7.5}, 0.015, 0.015},
      {"narrow on one axis", {{"10", "20"}, {"10.005", "30"}}, 2, {10.0025, 25}, 0.015, 15},
      {"one place with level 12", {{"48.5", "11.5", {}, {}, "12"}}, 1, {48.5, 11.5}, {}, level12},
      {"one place without a level", {{"48.5", "11.5"}}, 1, {48.5, 11.5}, 0.015, 0.015},
      {"level on one of two entities, one pin",
       {{"48.5", "11.5", {}, {}, "12"}, {{}, "3"}},
       1,
       {48.5, 11.5},
       0.015,
       0.015},
      {"level without a pin", {{{}, {}, {}, {}, "12"}}, 0, {0, 0}, 0.015, 0.015},
      {"negative level", {{"48.5", "11.5", {}, {}, "-3"}}, 1, {48.5, 11.5}, 0.015, 0.015},
      {"level that is no number",
       {{"48.5", "11.5", {}, {}, "high"}},
       1,
       {48.5, 11.5},
       0.015,
       0.015},
      {"on the equator or the zero meridian",
       {{"0", "20"}, {"20", "0"}, {"0.0", "x"}},
       0,
       {0, 0},
       0.015,
       0.015},
      {"off the globe", {{"95", "20"}, {"20", "200"}, {"", "10"}}, 0, {0, 0}, 0.015, 0.015},
      {"usable and unusable", {{"10", "20"}, {"0", "50"}, {"12", "26"}}, 2, {11, 23}, 3, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto map = screen(c.places);
    EXPECT_EQ(map->annotations().size(), c.pins);
    // The controller's list and the map view's own list are kept apart, so both must have the same
    // count; an unusable entity may appear in neither.
    EXPECT_EQ(map->mapView()->annotations().size(), c.pins);
    const ui::CoordinateRegion& region = map->mapView()->region();
    EXPECT_NEAR(region.center.latitude, c.center.latitude, 1e-9);
    EXPECT_NEAR(region.center.longitude, c.center.longitude, 1e-9);
    if (c.latitudeDelta) {
      EXPECT_NEAR(region.span.latitudeDelta, *c.latitudeDelta, 1e-9);
    } else {
      EXPECT_GT(region.span.latitudeDelta, 0);
    }
    EXPECT_NEAR(region.span.longitudeDelta, c.longitudeDelta, 1e-9);
  }
}

TEST_F(ZubMapControllerTest, PinsCarryNameAndAddressAndAreRebuiltWhenTheDataChanges) {
  auto map = screen({{"48.137", "11.575", "Marienplatz", "80331 Munich"}, {"48.2", "16.37"}});
  ASSERT_EQ(map->annotations().size(), 2u);
  EXPECT_EQ(map->annotations()[0]->title(), "Marienplatz");
  EXPECT_EQ(map->annotations()[0]->subtitle(), "80331 Munich");
  EXPECT_EQ(map->annotations()[1]->title(), "") << "no placeholder for a missing name";
  EXPECT_EQ(map->annotations()[1]->subtitle(), "");
  EXPECT_EQ(map->annotations()[0]->coordinate(), (ui::Coordinate{48.137, 11.575}));

  // Pin views: the reusable "point" view with our art and its offsets, a callout of title and
  // subtitle only; the user's place keeps the map's own marker.
  auto mapView = map->mapView();
  auto pinView = mapView->viewForAnnotation(map->annotations()[0].get());
  ASSERT_NE(pinView, nullptr);
  EXPECT_EQ(pinView->reuseIdentifier(), "point");
  EXPECT_TRUE(pinView->canShowCallout());
  ASSERT_NE(pinView->image(), nullptr);
  EXPECT_EQ(pinView->image()->size(), ui::Image::named("map_pin")->size());
  // The y axis points down, so -17 lifts the centre of the art above the coordinate and lets its
  // lower tip touch the place. ThePinsTipSitsOnItsCoordinate checks the same thing in drawn
  // pixels, so a change of the art or of this offset concerns both tests.
  EXPECT_EQ(pinView->centerOffset(), (ui::Point{0, -17}));
  EXPECT_EQ(pinView->calloutOffset(), (ui::Point{-9, 1}));
  EXPECT_EQ(pinView->rightCalloutAccessoryView(), nullptr);
  EXPECT_EQ(map->viewForAnnotation(*mapView, mapView->userLocation()), nullptr);

  // A callout has to be open before the data changes, or the later check that none is open would
  // prove nothing.
  mapView->selectAnnotation(map->annotations()[0], false);
  ASSERT_NE(mapView->calloutView(), nullptr);
  // A copy of the list, not a reference: it keeps the old pins alive after setData(), so their
  // addresses stay valid keys for asking the map view whether it still shows them.
  auto old = map->annotations();
  // Plain addresses, used only for comparison. They are never dereferenced, since the map view
  // decides how long its views live.
  std::vector<ui::MapAnnotationView*> oldViews;
  for (const auto& pin : old) oldViews.push_back(mapView->viewForAnnotation(pin.get()).get());
  map->setData(entities({{"52.52", "13.405", "Alexanderplatz"}}));
  ASSERT_EQ(map->annotations().size(), 1u);
  EXPECT_EQ(mapView->annotations().size(), 1u) << "every old pin left the map";
  for (const auto& pin : old) EXPECT_EQ(mapView->viewForAnnotation(pin.get()), nullptr);
  EXPECT_EQ(mapView->calloutView(), nullptr) << "no callout is open after a redraw";
  EXPECT_NE(std::find(oldViews.begin(), oldViews.end(),
                      mapView->viewForAnnotation(map->annotations()[0].get()).get()),
            oldViews.end())
      << "an old pin's view was reused";
}

// create() only stores the data; the pins are made when view() first loads the screen.
TEST_F(ZubMapControllerTest, DataGivenBeforeTheViewLoadsIsShownWhenItLoads) {
  auto map = ZubMapController::create(entities({{"10", "20"}, {"12", "26"}}));
  EXPECT_FALSE(map->isViewLoaded());
  EXPECT_TRUE(map->annotations().empty());
  map->view();
  EXPECT_EQ(map->annotations().size(), 2u);
}

TEST_F(ZubMapControllerTest, TheScreenForAnAnswerShowsItsListEntitiesInOrder) {
  auto answer = insert<ZubAnswer>(moc_);
  for (const char* latitude : {"40", "41", "42"}) {
    // The longitude is -3 and not 0, because a zero coordinate would give no pin and the count of
    // three would fail.
    auto e = std::dynamic_pointer_cast<ZubAnswerEntity>(entity({latitude, "-3"}));
    e->setAnswer(answer);
  }
  auto map = ZubMapController::create(*answer);
  ASSERT_EQ(map->data().size(), 3u);
  map->view();
  ASSERT_EQ(map->annotations().size(), 3u);
  // The entities were given to the answer as 40, 41, 42, so the last pin must be 42 if the order
  // is kept from the answer through data() to the pins.
  EXPECT_EQ(map->annotations()[2]->coordinate().latitude, 42);
}

TEST_F(ZubMapControllerTest, DirectionsGoFromTheUserToTheLastPinWithDecimalPointsInAnyLocale) {
  // German writes a decimal comma, which would turn 52.5,13.4 into 52,500000,13,400000 and make
  // the pair unreadable. The test is worthless if the locale is not installed, hence the assertion
  // that the switch took place.
  testsupport::ScopedNumericLocale german("de_DE.UTF-8");
  ASSERT_TRUE(german.switched()) << "scripts/setup installs de_DE.UTF-8";
  environment_.set("ZUB_LOCATION", "52.5,13.4");
  auto map = screen({{"48.1374", "11.5755", "Munich"},
                     {"0", "10", "No place"},
                     {"-33.8688", "-70.25", "Santiago"},
                     {"48.2", "0"}});
  // The second and the fourth place have a zero coordinate and get no pin. The route must
  // therefore end at Santiago, the last pin, and not at the last entity.
  ASSERT_EQ(map->annotations().size(), 2u);
  map->showDirections();
  ASSERT_EQ(opener_->opened.size(), 1u);
  EXPECT_EQ(opener_->opened[0],
            "https://maps.google.com/maps?saddr=52.500000,13.400000&daddr=-33.868800,-70.250000");

  // A slash at the end of the base address is not doubled, and numbers are rounded to six
  // decimals: 1.0000004 becomes 1.000000 and 89.9999996 becomes 90.000000.
  EXPECT_EQ(ZubMapController::directionsURL("https://maps.example.org/", {1.0000004, -0.5},
                                            {89.9999996, 179.25}),
            "https://maps.example.org/maps?saddr=1.000000,-0.500000&daddr=90.000000,179.250000");
}

// The user's place comes from the location service: its last fix, or ZUB_LOCATION when that is
// set; without either, directions say that the place is unknown.
TEST_F(ZubMapControllerTest, DirectionsStartAtTheLocationServicesLastFix) {
  struct Case {
    const char* what;
    const char* setting;  // ZUB_LOCATION, nullptr: unset
    std::optional<ZubLocationManager::Location> fix;
    // The manager is given its fix when it is made but reports it only after updates have started.
    // The case "no fix yet" has the same fix as the first one and still ends in the alert, because
    // this flag is false.
    bool updating;  // the manager has started updates (so it has its fix)
    bool withManager;
    const char* from;  // the route's start, nullptr: the "location unknown" alert
  } cases[] = {
      {"the last fix", nullptr, ZubLocationManager::Location{47.3769, 8.5417, 0, 10}, true, true,
       "47.376900,8.541700"},
      {"no fix yet", nullptr, ZubLocationManager::Location{47.3769, 8.5417, 0, 10}, false, true,
       nullptr},
      {"the setting wins", "52.5,13.4", ZubLocationManager::Location{47.3769, 8.5417, 0, 10}, true,
       true, "52.500000,13.400000"},
      {"the setting alone", "52.5,13.4", std::nullopt, false, false, "52.500000,13.400000"},
      {"nothing at all", nullptr, std::nullopt, false, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.setting) {
      environment_.set("ZUB_LOCATION", c.setting);
    } else {
      environment_.unset("ZUB_LOCATION");
    }
    auto manager = std::make_shared<ZubLocationManager>(c.fix);
    if (c.updating) manager->startUpdatingLocation();
    ZubMapController::Services services;
    // The closure holds the manager through a shared pointer and copies the flag, so it depends on
    // neither the loop variable nor the local pointer when the controller calls it later.
    services.location = [manager, with = c.withManager] {
      return ZubMapController::userLocation(with ? manager.get() : nullptr);
    };
    auto window = std::make_shared<ui::Window>();
    // The alert appears in the key window, which is where the label searches below look for it.
    window->makeKeyWindow();
    auto map = ZubMapController::create(entities({{"48.1374", "11.5755", "Munich"}}), services);
    // This screen needs its own services and cannot come from screen(), so the empty base layer is
    // set here in the same way.
    map->mapView()->setBaseLayer(ui::MapBaseLayer::load(dir_ / "none.jpg"));
    window->setRootViewController(map);
    opener_->opened.clear();
    map->showDirections();
    if (c.from) {
      EXPECT_EQ(opener_->opened,
                (std::vector<std::string>{std::string("https://maps.google.com/maps?saddr=") +
                                          c.from + "&daddr=48.137400,11.575500"}));
      EXPECT_EQ(labelWithText(window, "Location unknown"), nullptr);
    } else {
      EXPECT_TRUE(opener_->opened.empty());
      EXPECT_NE(labelWithText(window, "Location unknown"), nullptr);
      tapOk(window);
    }
    // The map marks the same place.
    EXPECT_EQ(map->mapView()->userLocation()->location().has_value(), c.from != nullptr);
  }
}

// The directions go to the maps web site that ZUB_DIRECTIONS_URL names, and an address the
// desktop cannot open is reported in an alert that names it, not dropped.
TEST_F(ZubMapControllerTest, DirectionsGoToTheSetAddressAndOneThatCannotOpenIsReported) {
  EXPECT_EQ(ZubMapController::directionsBaseURLSetting(), "https://maps.google.com");
  environment_.set("ZUB_DIRECTIONS_URL", "https://maps.example.org/");
  // The setting comes back exactly as it was written, with its last slash. The route below has a
  // single slash, because it is directionsURL() that joins the parts.
  EXPECT_EQ(ZubMapController::directionsBaseURLSetting(), "https://maps.example.org/");
  environment_.set("ZUB_LOCATION", "52.5,13.4");
  const std::string route =
      "https://maps.example.org/maps?saddr=52.500000,13.400000&daddr=48.137400,11.575500";
  struct Case {
    const char* name;
    // The two flags separate two failures: the opener could not be started at all, or it started
    // and no program took the link. Both must lead to the same alert.
    bool starts;  // the desktop's opener could be started
    bool opens;   // and a program took the link
  };
  const Case cases[] = {
      {"opened", true, true},
      {"the opener cannot start", false, false},
      {"no program takes the link", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = std::make_shared<ui::Window>();
    window->makeKeyWindow();
    auto map = screen({{"48.1374", "11.5755", "Munich"}});
    window->setRootViewController(map);
    opener_->opened.clear();
    opener_->succeed = c.starts;
    opener_->opens = c.opens;
    map->showDirections();
    // The recorder notes the address in all three cases, even when the opener cannot start, so
    // this shows what was asked for and not that it was opened.
    EXPECT_EQ(opener_->opened, (std::vector<std::string>{route}));
    // The desktop answers on a later turn of the main loop.
    platform::RunLoop::main().runPending();
    if (c.opens) {
      EXPECT_EQ(labelWithText(window, "Cannot open the page"), nullptr);
    } else {
      EXPECT_NE(labelWithText(window, "Cannot open the page"), nullptr) << "the alert shows";
      EXPECT_NE(labelWithText(window, "No program could open " + route + "."), nullptr);
      tapOk(window);
    }
  }
}

// The map screen's street map: the application's tiles, its credit line, and a credit page
// that cannot be opened reported like any other address.
TEST_F(ZubMapControllerTest, TheMapShowsTheStreetMapWithItsCreditLine) {
  // The tile address points at this machine itself, so the test asks no public tile server for
  // pictures.
  auto source = ui::MapTileSource::withTemplate("https://127.0.0.1:9/{z}/{x}/{y}.png");
  ui::MapTileLoader::Configuration configuration;
  configuration.source = *source;
  // The tile cache lies in the test's own directory, so tiles kept by an earlier run of the
  // application cannot show up here.
  configuration.diskDirectory = dir_ / "tiles";
  auto tiles = ui::MapTileLoader::create(configuration);
  ZubMapController::Services services;
  services.tiles = [tiles] { return tiles; };
  auto window = std::make_shared<ui::Window>();
  window->makeKeyWindow();
  auto map = ZubMapController::create(entities({{"48.1374", "11.5755", "Munich"}}), services);
  window->setRootViewController(map);
  window->layoutIfNeeded();
  EXPECT_EQ(map->mapView()->tileLayer()->loader(), tiles);
  // No tile has arrived at this point: the window has only been laid out and the main loop has not
  // been run.
  EXPECT_EQ(map->mapView()->offlineLabel()->text(), "Street map offline");
  auto credit = map->mapView()->attributionButton();
  ASSERT_NE(credit, nullptr);
  opener_->opens = false;  // no program takes it
  ui::HeadlessHost host(window);
  host.tap(credit->convertPointToWindow({credit->bounds().midX(), credit->bounds().midY()}));
  EXPECT_EQ(opener_->opened, (std::vector<std::string>{"https://www.openstreetmap.org/copyright"}));
  platform::RunLoop::main().runPending();
  EXPECT_NE(labelWithText(window, "No program could open https://www.openstreetmap.org/copyright."),
            nullptr);
  tapOk(window);
}

TEST_F(ZubMapControllerTest, TheDirectionsButtonIsABorderedButton) {
  auto navigation = std::make_shared<ui::NavigationController>();
  auto map = screen({{"48.1374", "11.5755", "Munich"}});
  navigation->setViewControllers({map}, false);
  auto window = std::make_shared<ui::Window>();
  navigation->view()->setFrame(window->bounds());
  window->addSubview(navigation->view());
  window->layoutIfNeeded();
  ASSERT_NE(map->directionsItem(), nullptr);
  EXPECT_EQ(map->directionsItem()->title(), "Directions");
  EXPECT_EQ(map->directionsItem()->style(), ui::BarButtonItemStyle::Bordered);
  // Looks at the view the bar really shows, not at the item that describes it. A bordered item
  // must become a button with a background image.
  auto button = std::dynamic_pointer_cast<ui::Button>(navigation->navigationBar()->rightView());
  ASSERT_NE(button, nullptr);
  EXPECT_NE(button->currentBackgroundImage(), nullptr) << "it stands on a plate";
}

// Zoomed out as far as it goes, the world fills the map from top to bottom: no bands of another
// colour above or below it.
TEST_F(ZubMapControllerTest, AtWorldZoomTheWorldFillsTheMap) {
  auto map = screen({{"10", "20"}});
  // 320 by 568 points at scale 2 make a picture of 640 by 1136 pixels, so every point below is
  // doubled before its pixel is read.
  auto window = std::make_shared<ui::Window>(ui::Size{320, 568}, 2);
  map->view()->setFrame(window->bounds());
  window->addSubview(map->view());
  auto mapView = map->mapView();
  ASSERT_TRUE(mapView->setRegion({{0, 0}, {180, 360}}));
  window->layoutIfNeeded();
  auto picture = window->snapshot();
  // Sea is a pixel whose blue, the lowest byte, exceeds its red by more than 30. A grey or white
  // band has nearly equal parts and fails.
  auto isSea = [](uint32_t pixel) { return (pixel & 0xff) > ((pixel >> 16) & 0xff) + 30; };
  // The rows lie close to both edges, where a band would show: 567.5 * 2 = 1135 is the last row of
  // the picture.
  for (double y : {0.5, 2.0, 565.0, 567.5}) {
    for (double x : {10.0, 160.0, 310.0}) {
      uint32_t pixel = picture->pixelAt(static_cast<int>(x * 2), static_cast<int>(y * 2));
      EXPECT_TRUE(isSea(pixel)) << x << "," << y << " " << std::hex << pixel;
    }
  }
  // The full height of the world is visible, to within one unit. The window is narrower than it is
  // tall, so only 320 / 568, about 56 percent, of the world's width fits beside it.
  EXPECT_NEAR(mapView->visibleMapRect().size.height, ui::MapProjection::kWorldSize, 1);
}

TEST_F(ZubMapControllerTest, WithoutTheUsersPlaceDirectionsShowAnAlertAndOpenNothing) {
  auto window = std::make_shared<ui::Window>();
  window->makeKeyWindow();
  auto map = screen({{"48.1374", "11.5755", "Munich"}});
  window->setRootViewController(map);
  // The precondition of the test: neither a setting nor a location service supplies a place.
  ASSERT_FALSE(map->mapView()->userLocation()->location());
  map->showDirections();
  EXPECT_TRUE(opener_->opened.empty());
  auto title = labelWithText(window, "Location unknown");
  ASSERT_NE(title, nullptr) << "the alert shows";
  EXPECT_NE(labelWithText(window, "Your location is not known yet."), nullptr);
  // Its one button, OK, takes it away.
  auto ok = labelWithText(window, "OK");
  ASSERT_NE(ok, nullptr);
  ui::HeadlessHost host(window);
  host.tap(ok->convertPointToWindow({ok->bounds().midX(), ok->bounds().midY()}));
  host.advance(1);
  EXPECT_EQ(labelWithText(window, "Location unknown"), nullptr);
  // OK only closes the alert; it must not start the route after all.
  EXPECT_TRUE(opener_->opened.empty());
}

TEST_F(ZubMapControllerTest, WithoutPinsDirectionsAreOffAndDoNothing) {
  // The user's place is known here, so the missing pin is the only thing that can stop the
  // directions.
  environment_.set("ZUB_LOCATION", "52.5,13.4");
  auto window = std::make_shared<ui::Window>();
  window->makeKeyWindow();
  auto map = screen({{{}, {}, "Nowhere"}});
  window->setRootViewController(map);
  ASSERT_NE(map->navigationItem()->rightBarButtonItem(), nullptr);
  EXPECT_FALSE(map->navigationItem()->rightBarButtonItem()->isEnabled());
  // Called directly, past the disabled button: the method has to check for a pin itself, and it
  // stays silent instead of showing the location alert.
  map->showDirections();
  EXPECT_TRUE(opener_->opened.empty());
  EXPECT_EQ(labelWithText(window, "Location unknown"), nullptr);
  map->setData(entities({{"10", "20"}}));
  EXPECT_TRUE(map->navigationItem()->rightBarButtonItem()->isEnabled());
}

TEST_F(ZubMapControllerTest, AClosedScreenLeavesItsMapWithoutDelegateOrUserLocation) {
  environment_.set("ZUB_LOCATION", "52.5,13.4");
  auto map = screen({{"10", "20"}});
  // This second owner keeps the map view alive after the screen has gone. A view that outlives its
  // screen must no longer call it as a delegate, nor go on following the user's place.
  std::shared_ptr<ui::MapView> mapView = map->mapView();
  EXPECT_TRUE(mapView->showsUserLocation());
  EXPECT_NE(mapView->delegate(), nullptr);
  map.reset();
  EXPECT_FALSE(mapView->showsUserLocation());
  EXPECT_EQ(mapView->delegate(), nullptr);
}

// The pin's tip marks the place: the tip of the art lies on the coordinate's point, the pin's red
// body just above it and the map's own colours just below and beside it, whatever the region.
TEST_F(ZubMapControllerTest, ThePinsTipSitsOnItsCoordinate) {
  auto map = screen({{"48.8606", "2.3376", "Louvre"}, {"48.8584", "2.2945", "Eiffel Tower"}});
  auto window = std::make_shared<ui::Window>(ui::Size{320, 568}, 2);
  map->view()->setFrame(window->bounds());
  window->addSubview(map->view());
  ui::HeadlessHost host(window);
  auto mapView = map->mapView();
  // Each region has to contain both pins, because their pixels are read from the picture. The
  // first covers longitudes 2.28 to 2.36, with the pins at 2.2945 and 2.3376.
  const ui::CoordinateRegion regions[] = {
      {{48.86, 2.32}, {0.05, 0.08}}, {{48.7, 2.1}, {0.4, 0.6}}, {{48.5, 2.6}, {1, 1.2}}};
  for (const auto& region : regions) {
    SCOPED_TRACE(region.span.longitudeDelta);
    ASSERT_TRUE(mapView->setRegion(region));
    host.advance(0.1);
    auto picture = window->snapshot();
    ASSERT_TRUE(picture);
    auto pixel = [&](ui::Point p) {
      return picture->pixelAt(static_cast<int>(std::floor(p.x * 2)),
                              static_cast<int>(std::floor(p.y * 2)));
    };
    // Red means a red part above 120 and more than twice both green and blue, which allows for the
    // shading of the art and for blended edges.
    auto isPinRed = [](uint32_t argb) {
      uint32_t r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
      return r > 120 && r > 2 * g && r > 2 * b;
    };
    for (const auto& annotation : map->annotations()) {
      SCOPED_TRACE(annotation->title());
      auto pinView = mapView->viewForAnnotation(annotation.get());
      ASSERT_NE(pinView, nullptr);
      ui::Point place = mapView->convertPointToWindow(
          mapView->convertCoordinateToPoint(annotation->coordinate()));
      // kPinTip is a point in the pin view's own coordinates. Both points are converted to the
      // window, so they can be compared whatever the region.
      ui::Point tip = pinView->convertPointToWindow(ZubMapController::kPinTip);
      EXPECT_NEAR(tip.x, place.x, 0.01);
      EXPECT_NEAR(tip.y, place.y, 0.01);
      // 3 points above the place lies inside the pin. The checks below read 2 points under it and
      // 4 points to either side, so a pin that is shifted or upside down fails.
      EXPECT_TRUE(isPinRed(pixel({place.x, place.y - 3}))) << std::hex << pixel(place);
      EXPECT_FALSE(isPinRed(pixel({place.x, place.y + 2})));
      EXPECT_FALSE(isPinRed(pixel({place.x - 4, place.y - 1})));
      EXPECT_FALSE(isPinRed(pixel({place.x + 4, place.y - 1})));
    }
  }
}

// Renders the map screen with our art. Set ZUB_SCREENSHOT_DIR to keep the pictures (drawn with
// the real fonts then).
TEST_F(ZubMapControllerTest, DrawsAFinishedMapScreen) {
  const char* screenshots = std::getenv("ZUB_SCREENSHOT_DIR");
  // The checks below run with either way of measuring text, so they must not depend on the width
  // of a label or callout.
  if (screenshots) ui::TextMeasurer::setCurrent(nullptr);
  environment_.set("ZUB_LOCATION", "48.8566,2.3522");
  auto map = ZubMapController::create(entities({
      {"48.8606", "2.3376", "Louvre Museum", "Rue de Rivoli, 75001 Paris"},
      {"48.8584", "2.2945", "Eiffel Tower", "Champ de Mars, 75007 Paris"},
      {"48.8530", "2.3499", "Notre-Dame", "6 Parvis Notre-Dame, 75004 Paris"},
      {"48.8867", "2.3431", "Sacré-Cœur", "35 Rue du Chevalier de la Barre, 75018 Paris"},
  }));
  auto navigation = std::make_shared<ui::NavigationController>();
  navigation->navigationBar()->setBackgroundImage(ui::Image::named("top-bar"));
  navigation->setViewControllers({map}, false);
  auto window = std::make_shared<ui::Window>(ui::Size{320, 568}, 2);
  navigation->view()->setFrame(window->bounds());
  window->addSubview(navigation->view());
  ui::HeadlessHost host(window);
  host.advance(1);

  auto mapView = map->mapView();
  auto louvre = map->annotations()[0];
  mapView->selectAnnotation(louvre, false);
  host.advance(1);
  auto picture = window->snapshot();
  ASSERT_TRUE(picture);
  // The pin's red head shows at its place, and the callout's white above it.
  auto pinView = mapView->viewForAnnotation(louvre.get());
  ui::Point head = pinView->convertPointToWindow({13, 12 - 6});
  uint32_t pixel = picture->pixelAt(static_cast<int>(head.x * 2), static_cast<int>(head.y * 2));
  EXPECT_GT((pixel >> 16) & 0xff, 150u) << std::hex << pixel;
  EXPECT_LT(pixel & 0xff, 100u) << std::hex << pixel;
  auto callout = mapView->calloutView();
  ASSERT_NE(callout, nullptr);
  // 4 points in from the callout's left edge, at half its height, is a spot of plain background,
  // so the pixel must be fully opaque white.
  ui::Point panel = callout->convertPointToWindow({4, callout->bounds().height() / 2});
  EXPECT_EQ(picture->pixelAt(static_cast<int>(panel.x * 2), static_cast<int>(panel.y * 2)),
            0xffffffffu);
  auto marker = mapView->viewForAnnotation(mapView->userLocation().get());
  ASSERT_NE(marker, nullptr) << "the user's place is marked";

  if (screenshots) {
    EXPECT_FALSE(picture->writePNG(std::filesystem::path(screenshots) / "map-callout.png"));
    // The callout is closed first, so that the next two pictures show the user's marker and the
    // world without it.
    mapView->deselectAnnotation(louvre, false);
    mapView->setRegion({{48.8566, 2.3522}, {4, 4}});
    host.advance(1);
    EXPECT_FALSE(window->snapshot()->writePNG(std::filesystem::path(screenshots) / "map-user.png"));
    mapView->setRegion({{30, 10}, {90, 120}});
    host.advance(1);
    EXPECT_FALSE(
        window->snapshot()->writePNG(std::filesystem::path(screenshots) / "map-world.png"));
  }
}

}  // namespace
