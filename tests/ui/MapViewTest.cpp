#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "support/VirtualTimeTest.h"
#include "ui/HeadlessHost.h"
#include "ui/MapBaseLayer.h"
#include "ui/MapCalloutView.h"
#include "ui/MapProjection.h"
#include "ui/MapScaleBar.h"
#include "ui/MapView.h"
#include "ui/PointAnnotation.h"
#include "ui/ScrollView.h"
#include "ui/ScrollWheelHandler.h"
#include "ui/Window.h"

namespace {

using namespace ui;

std::shared_ptr<PointAnnotation> pin(double latitude, double longitude, std::string title = "",
                                     std::string subtitle = "") {
  auto p = std::make_shared<PointAnnotation>();
  p->setCoordinate({latitude, longitude});
  p->setTitle(std::move(title));
  p->setSubtitle(std::move(subtitle));
  return p;
}

// Hands out pin views by reuse identifier, counting the views it had to make.
class PinDelegate : public MapViewDelegate {
 public:
  std::shared_ptr<MapAnnotationView> viewForAnnotation(
      MapView& map, const std::shared_ptr<MapAnnotation>& annotation) override {
    if (annotation == map.userLocation()) return nullptr;
    auto view = map.dequeueReusableAnnotationViewWithIdentifier(identifier);
    if (view) {
      view->setAnnotation(annotation);
      return view;
    }
    ++made;
    view = std::make_shared<MapAnnotationView>(annotation, identifier);
    view->setImage(Image::named("map_pin"));
    view->setCenterOffset({0, -18});
    view->setCanShowCallout(true);
    return view;
  }
  std::string identifier = "point";
  int made = 0;
};

class MapViewTest : public testsupport::VirtualTimeTest {
 protected:
  void SetUp() override {
    VirtualTimeTest::SetUp();
    environment_.unset("ZUB_LOCATION");
    map->setBaseLayer(MapBaseLayer::load(dir_ / "no-such-picture.jpg"));
    map->setDelegate(delegate);
    window->addSubview(map);
    map->setRegion({{48, 10}, {10, 10}});
  }
  // Where `annotation`'s view shows, in window points.
  Point onScreen(const std::shared_ptr<MapAnnotation>& annotation) {
    window->layoutIfNeeded();
    auto view = map->viewForAnnotation(annotation.get());
    return view->convertPointToWindow({view->bounds().midX(), view->bounds().midY()});
  }

  testsupport::ScopedEnvironment environment_;
  testsupport::TempDir dir_;
  std::shared_ptr<Window> window = std::make_shared<Window>();
  HeadlessHost host{window};
  std::shared_ptr<MapView> map = std::make_shared<MapView>(Rect(0, 64, 320, 460));
  std::shared_ptr<PinDelegate> delegate = std::make_shared<PinDelegate>();
};

TEST_F(MapViewTest, TheRegionAskedForShowsWholeInTheViewsShape) {
  ASSERT_TRUE(map->setRegion({{11, 23}, {3, 9}}));
  MapRect wanted = MapProjection::mapRectForRegion(map->region());
  const MapRect& shown = map->visibleMapRect();
  EXPECT_NEAR(shown.size.width / shown.size.height, 320.0 / 460.0, 1e-9);
  EXPECT_LE(shown.minX(), wanted.minX() + 1e-6);
  EXPECT_GE(shown.maxX(), wanted.maxX() - 1e-6);
  EXPECT_LE(shown.minY(), wanted.minY() + 1e-6);
  EXPECT_GE(shown.maxY(), wanted.maxY() - 1e-6);
  Coordinate middle = map->convertPointToCoordinate({160, 230});
  EXPECT_NEAR(middle.latitude, 11, 1e-6);
  EXPECT_NEAR(middle.longitude, 23, 1e-6);
}

TEST_F(MapViewTest, AnInvalidRegionIsRefusedAndLeavesTheMapAsItWas) {
  const CoordinateRegion before = map->region();
  const MapRect shown = map->visibleMapRect();
  const double nan = std::nan("");
  for (CoordinateRegion bad :
       {CoordinateRegion{{nan, 0}, {1, 1}}, CoordinateRegion{{91, 0}, {1, 1}},
        CoordinateRegion{{0, 200}, {1, 1}}, CoordinateRegion{{0, 0}, {nan, 1}},
        CoordinateRegion{{0, 0}, {1, INFINITY}}}) {
    EXPECT_FALSE(map->setRegion(bad));
    EXPECT_EQ(map->region(), before);
    EXPECT_EQ(map->visibleMapRect(), shown);
  }
  // A region reaching past the pole is shown inside the world.
  ASSERT_TRUE(map->setRegion({{89, 0}, {20, 20}}));
  EXPECT_GE(map->visibleMapRect().minY(), 0);
}

TEST_F(MapViewTest, PinViewsAreReusedByTheirIdentifierOnlyAfterTheirPinsLeave) {
  std::vector<std::shared_ptr<MapAnnotation>> first{pin(48, 9), pin(49, 10), pin(47, 11)};
  map->addAnnotations(first);
  EXPECT_EQ(delegate->made, 3);
  std::vector<MapAnnotationView*> views;
  for (const auto& a : first) views.push_back(map->viewForAnnotation(a.get()).get());

  map->removeAnnotations(map->annotations());
  EXPECT_TRUE(map->annotations().empty());
  for (auto* view : views) EXPECT_EQ(view->superview(), nullptr);
  std::vector<std::shared_ptr<MapAnnotation>> second{pin(50, 8), pin(46, 12)};
  map->addAnnotations(second);
  EXPECT_EQ(delegate->made, 3) << "both new pins reuse removed views";
  for (const auto& a : second) {
    auto view = map->viewForAnnotation(a.get());
    EXPECT_NE(std::find(views.begin(), views.end(), view.get()), views.end());
    EXPECT_EQ(view->annotation(), a);
    EXPECT_EQ(view->superview().get(), map.get());
  }
  // Views queued under one identifier are not handed out for another.
  map->removeAnnotation(second[0]);
  delegate->identifier = "other";
  map->addAnnotation(pin(45, 13));
  EXPECT_EQ(delegate->made, 4);
}

TEST_F(MapViewTest, PinsStandOnTheirPlaceAndTheAnnotationsKeepTheirOrder) {
  auto a = pin(48, 10);
  auto b = pin(45, 5);
  map->addAnnotation(a);
  map->addAnnotation(b);
  map->addAnnotation(a);  // already there
  ASSERT_EQ(map->annotations().size(), 2u);
  EXPECT_EQ(map->annotations()[0], a);
  window->layoutIfNeeded();
  auto view = map->viewForAnnotation(a.get());
  // The view's centre is the place moved by the centre offset (0, -18).
  EXPECT_NEAR(view->center().x, 160, 1e-6);
  EXPECT_NEAR(view->center().y, 230 - 18, 1e-6);
  Point west = map->convertCoordinateToPoint(b->coordinate());
  EXPECT_LT(west.x, 160);
  EXPECT_GT(west.y, 230);
}

TEST_F(MapViewTest, ATapOnAPinOpensItsCalloutAndATapElsewhereClosesIt) {
  auto museum = pin(48, 10, "City Museum", "1 Main Street");
  auto untitled = pin(46, 6);
  map->addAnnotations({museum, untitled});
  EXPECT_EQ(map->calloutView(), nullptr);

  host.tap(onScreen(museum));
  EXPECT_EQ(map->selectedAnnotation(), museum);
  auto callout = map->calloutView();
  ASSERT_NE(callout, nullptr);
  EXPECT_EQ(callout->title(), "City Museum");
  EXPECT_EQ(callout->subtitle(), "1 Main Street");
  // The callout stands above the pin, its arrow over the pin's top.
  auto pinView = map->viewForAnnotation(museum.get());
  EXPECT_NEAR(callout->frame().maxY(), pinView->frame().minY(), 1e-6);
  EXPECT_NEAR(callout->frame().minX() + callout->arrowX(), pinView->frame().midX(), 1e-6);

  // A tap on the callout keeps it; a tap on the bare map closes it.
  host.tap(callout->convertPointToWindow({callout->bounds().midX(), 10}));
  EXPECT_NE(map->calloutView(), nullptr);
  host.tap({20, 500});
  EXPECT_EQ(map->selectedAnnotation(), nullptr);
  EXPECT_EQ(map->calloutView(), nullptr);

  // A pin without title or subtitle is selected but shows no empty bubble.
  host.tap(onScreen(untitled));
  EXPECT_EQ(map->selectedAnnotation(), untitled);
  EXPECT_EQ(map->calloutView(), nullptr);

  // Removing the selected pin takes its callout away.
  map->selectAnnotation(museum, false);
  ASSERT_NE(map->calloutView(), nullptr);
  map->removeAnnotation(museum);
  EXPECT_EQ(map->calloutView(), nullptr);
  EXPECT_EQ(map->selectedAnnotation(), nullptr);
}

TEST_F(MapViewTest, ACalloutNearTheEdgeStaysOnScreenWithItsArrowOnThePin) {
  auto edge = pin(48, 5.8, "A rather long name for a place at the edge", "Somewhere far west");
  map->addAnnotation(edge);
  map->selectAnnotation(edge, false);
  window->layoutIfNeeded();
  auto callout = map->calloutView();
  ASSERT_NE(callout, nullptr);
  EXPECT_GE(callout->frame().minX(), 0);
  EXPECT_LE(callout->frame().maxX(), 320);
  auto pinView = map->viewForAnnotation(edge.get());
  EXPECT_NEAR(callout->frame().minX() + callout->arrowX(), pinView->frame().midX(), 1e-6);
}

TEST_F(MapViewTest, TheWheelZoomsAboutThePointer) {
  Point pointer{80, 164};  // window points; (80, 100) in the map
  Coordinate under = map->convertPointToCoordinate({80, 100});
  double before = map->unitsPerPoint();

  EXPECT_TRUE(window->scrollWheel(pointer, 0, -40));  // one step up: closer
  EXPECT_NEAR(map->unitsPerPoint(), before / MapView::kWheelZoomPerStep, before * 1e-9);
  Coordinate still = map->convertPointToCoordinate({80, 100});
  EXPECT_NEAR(still.latitude, under.latitude, 1e-9);
  EXPECT_NEAR(still.longitude, under.longitude, 1e-9);
  EXPECT_LT(map->region().span.longitudeDelta, 10);

  host.scroll(pointer, 0, 80);  // two steps down: further
  EXPECT_NEAR(map->unitsPerPoint(), before * MapView::kWheelZoomPerStep, before * 1e-9);

  // Small wheel movements add up to whole steps: the map stays on whole levels.
  const double level = map->unitsPerPoint();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(window->scrollWheel(pointer, 0, -10));
  EXPECT_EQ(map->unitsPerPoint(), level);
  EXPECT_TRUE(window->scrollWheel(pointer, 0, -10));
  EXPECT_NEAR(map->unitsPerPoint(), level / 2, level * 1e-9);

  // Zooming out stops when the world fills the view from top to bottom: no bands above or below
  // it (the world repeats east and west).
  for (int i = 0; i < 40; ++i) window->scrollWheel(pointer, 0, 400);
  EXPECT_NEAR(map->visibleMapRect().size.height, MapProjection::kWorldSize, 1);
  EXPECT_NEAR(map->visibleMapRect().minY(), 0, 1);
  // A sideways step does not zoom.
  EXPECT_FALSE(window->scrollWheel(pointer, 40, 0));
}

// The map shows whole zoom levels of the tile pyramid (one tile pixel on one point): the region
// asked for shows whole at the most detailed level it fits in, and the widest view fills the
// view with the world from top to bottom.
TEST_F(MapViewTest, TheMapShowsWholeTileLevels) {
  struct Case {
    CoordinateRegion region;
    Size size;
    double unitsPerPoint;
  } cases[] = {
      {{{51.5, -0.1}, {0.015, 0.015}}, {320, 460}, 128},      // level 14
      {{{51.5, -0.1}, {0.015, 0.015}}, {301, 180}, 256},      // the card's map: level 13
      {{{40, 5}, {20, 30}}, {320, 504}, 262144},              // level 3
      {{{10, 20}, {0.0001, 0.0001}}, {320, 460}, 2},          // at most level 20
      {{{0, 0}, {180, 360}}, {320, 460}, 536870912.0 / 460},  // the world, top to bottom
      {{{0, 0}, {170, 360}}, {460, 320}, 536870912.0 / 460},  // lying down: as wide
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.region.span.longitudeDelta);
    map->setFrame(Rect(0, 64, c.size.width, c.size.height));
    ASSERT_TRUE(map->setRegion(c.region));
    window->layoutIfNeeded();
    EXPECT_NEAR(map->unitsPerPoint(), c.unitsPerPoint, c.unitsPerPoint * 1e-9);
    const MapRect wanted = MapProjection::mapRectForRegion(map->region());
    const MapRect& shown = map->visibleMapRect();
    // The whole world, and the deepest level, may not hold the region.
    const double world = MapProjection::kWorldSize / std::max(c.size.width, c.size.height);
    if (c.unitsPerPoint == world || c.unitsPerPoint <= 2) continue;
    EXPECT_GE(shown.size.width, wanted.size.width - 1e-6) << "the region fits";
    EXPECT_GE(shown.size.height, wanted.size.height - 1e-6);
    EXPECT_TRUE(shown.size.width / 2 < wanted.size.width ||
                shown.size.height / 2 < wanted.size.height)
        << "the next level would not hold it";
  }
}

// The wheel reaches any view that handles it, in that view's own coordinates, before the
// scroll views around it.
class WheelTarget : public View, public ScrollWheelHandler {
 public:
  using View::View;
  bool handleScrollWheel(Point location, double dx, double dy) override {
    seen.push_back({location.x, location.y, dx, dy});
    return true;
  }
  std::vector<std::vector<double>> seen;
};

TEST(WindowScrollWheel, ReachesTheInnermostViewThatHandlesItBeforeAnyScrollView) {
  auto window = std::make_shared<Window>();
  auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 568));
  scroll->setContentSize({320, 2000});
  window->addSubview(scroll);
  auto target = std::make_shared<WheelTarget>(Rect(10, 100, 200, 100));
  scroll->addSubview(target);
  EXPECT_TRUE(window->scrollWheel({30, 150}, 0, 40));
  ASSERT_EQ(target->seen.size(), 1u);
  EXPECT_EQ(target->seen[0], (std::vector<double>{20, 50, 0, 40}));
  EXPECT_EQ(scroll->contentOffset().y, 0);
  // Outside the target the scroll view scrolls as before.
  EXPECT_TRUE(window->scrollWheel({30, 400}, 0, 40));
  EXPECT_EQ(scroll->contentOffset().y, 40);
}

TEST_F(MapViewTest, TheUsersPlaceComesFromTheEnvironmentWhileShown) {
  struct Case {
    const char* setting;  // nullptr: unset
    bool known;
  } cases[] = {{"47.5,8.5", true}, {nullptr, false}, {"47,5;8,5", false}, {"95,8", false}};
  for (const auto& c : cases) {
    if (c.setting) {
      environment_.set("ZUB_LOCATION", c.setting);
    } else {
      environment_.unset("ZUB_LOCATION");
    }
    map->setShowsUserLocation(true);
    EXPECT_EQ(map->userLocation()->location().has_value(), c.known) << (c.setting ? c.setting : "");
    auto marker = map->viewForAnnotation(map->userLocation().get());
    EXPECT_EQ(marker != nullptr, c.known);
    if (marker) {
      window->layoutIfNeeded();
      Point at = map->convertCoordinateToPoint({47.5, 8.5});
      EXPECT_NEAR(marker->center().x, at.x, 1e-6);
      EXPECT_NEAR(marker->center().y, at.y, 1e-6);
    }
    map->setShowsUserLocation(false);
    EXPECT_FALSE(map->userLocation()->location().has_value());
    EXPECT_EQ(map->viewForAnnotation(map->userLocation().get()), nullptr);
  }
}

// A world picture whose northern half is red and southern half blue, as a PNG.
std::filesystem::path twoColourWorld(const std::filesystem::path& dir) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 32);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, 64, 16);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_rectangle(cr, 0, 16, 64, 16);
  cairo_fill(cr);
  cairo_destroy(cr);
  auto path = dir / "world.png";
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  return path;
}

TEST_F(MapViewTest, TheWorldPictureIsDrawnOnTheMercatorPlaneAndTheSeaWithoutIt) {
  auto world = MapBaseLayer::load(twoColourWorld(dir_.path()));
  ASSERT_TRUE(world->hasPicture());
  EXPECT_FALSE(MapBaseLayer::load(dir_ / "missing.jpg")->hasPicture());
  auto bytes = dir_ / "damaged.jpg";
  { std::ofstream(bytes) << "not a picture"; }
  EXPECT_FALSE(MapBaseLayer::load(bytes)->hasPicture());

  // The picture shows in the map's palette: its red half as land, its blue half as water, and
  // without a picture everything is water.
  auto isWater = [](uint32_t pixel) {
    uint32_t red = (pixel >> 16) & 0xff, blue = pixel & 0xff;
    return blue > red + 40;
  };
  auto isLand = [](uint32_t pixel) {
    uint32_t red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blue = pixel & 0xff;
    return red > 200 && green > 200 && blue > 190 && red + 20 > blue;
  };
  struct Case {
    std::shared_ptr<MapBaseLayer> layer;
    double latitude;
    bool land;
  } cases[] = {
      {world, 35, true},
      {world, -35, false},
      {MapBaseLayer::load(dir_ / "missing.jpg"), 35, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.latitude);
    map->setBaseLayer(c.layer);
    ASSERT_TRUE(map->setRegion({{0, 10}, {120, 20}}));
    auto picture = window->snapshot();
    Point at = map->convertPointToWindow(map->convertCoordinateToPoint({c.latitude, 13}));
    // Beside the graticule's lines.
    uint32_t pixel = picture->pixelAt(static_cast<int>(at.x * 2) + 3, static_cast<int>(at.y * 2));
    EXPECT_EQ(isLand(pixel), c.land) << std::hex << pixel;
    EXPECT_EQ(isWater(pixel), !c.land) << std::hex << pixel;
  }
}

// Pixels of the Earth picture become the map's colours: oceans and lakes water, forests a soft
// green, deserts, fields and ice the light land colour.
TEST(MapBaseLayer, PicturePixelsTakeTheMapsColours) {
  enum class Kind { Water, Green, Land };
  struct Case {
    const char* what;
    uint32_t photo;
    Kind kind;
  } cases[] = {
      {"deep ocean", 0x0a1432, Kind::Water},
      {"open ocean", 0x1c3a6e, Kind::Water},
      {"shallow tropical sea", 0x2a8a9a, Kind::Water},
      {"forest", 0x2d4a1e, Kind::Green},
      {"grassland", 0x6a8a40, Kind::Green},
      {"desert", 0xd2b48c, Kind::Land},
      {"city and fields", 0x6e6a5a, Kind::Land},
      {"ice", 0xf0f4fa, Kind::Land},
      {"snow in shadow", 0xc8d0dc, Kind::Land},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t colour = MapBaseLayer::mapColour(c.photo);
    int red = (colour >> 16) & 0xff, green = (colour >> 8) & 0xff, blue = colour & 0xff;
    EXPECT_EQ(colour >> 24, 0xffu);
    switch (c.kind) {
      case Kind::Water:
        EXPECT_GT(blue, red + 40) << std::hex << colour;
        break;
      case Kind::Green:
        EXPECT_GT(green, red + 4) << std::hex << colour;
        EXPECT_GT(green, blue + 8) << std::hex << colour;
        break;
      case Kind::Land:
        EXPECT_GT(std::min({red, green, blue}), 200) << std::hex << colour;
        EXPECT_LE(std::abs(red - blue), 20) << std::hex << colour;
        break;
    }
  }
}

// Ice is drawn as ice, a pale blue-grey, and not in the cream of land: the poles of the world
// picture (sea ice, ice sheets) do not show as cream bands.
TEST(MapBaseLayer, IceIsPaleBlueGreyNotCream) {
  auto blueOverRed = [](uint32_t colour) {
    return static_cast<int>(colour & 0xff) - static_cast<int>((colour >> 16) & 0xff);
  };
  for (uint32_t ice : {0xf0f4fau, 0xffffffu, 0xe8eaedu}) {
    EXPECT_GT(blueOverRed(MapBaseLayer::mapColour(ice)), 10) << std::hex << ice;
  }
  for (uint32_t land : {0xd2b48cu, 0x6e6a5au, 0xe0c89cu}) {
    EXPECT_LT(blueOverRed(MapBaseLayer::mapColour(land)), 0) << std::hex << land;
  }
}

// The scale shows the longest round length that fits, in metres or kilometres.
TEST(MapScaleBar, ChoosesTheLongestRoundLengthThatFits) {
  struct Case {
    double metresPerPoint;
    double metres;
    const char* text;
  } cases[] = {
      {1, 50, "50 m"},        // 80 m fit: 50
      {2.5, 200, "200 m"},    // 200 m fit exactly
      {2.49, 100, "100 m"},   // 199.2 m fit: 100
      {6.25, 500, "500 m"},   // 500 m fit exactly
      {12.5, 1000, "1 km"},   // 1000 m fit exactly
      {300, 20000, "20 km"},  // 24 km fit: 20
      {0.05, 2, "2 m"},       // 4 m fit: 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.metresPerPoint);
    MapScaleBar::Length length = MapScaleBar::roundLength(c.metresPerPoint, 80);
    EXPECT_DOUBLE_EQ(length.metres, c.metres);
    EXPECT_DOUBLE_EQ(length.points, c.metres / c.metresPerPoint);
    EXPECT_LE(length.points, 80);
    EXPECT_EQ(length.text, c.text);
  }
  for (double unusable : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
    EXPECT_EQ(MapScaleBar::roundLength(unusable).metres, 0) << unusable;
  }
  // At the equator a view 320 points wide showing one degree: 111.3 km / 320 points.
  MapRect degree = MapProjection::mapRectForRegion({{0, 0}, {1, 1}});
  EXPECT_NEAR(MapScaleBar::metresPerPoint(degree, {320, 320}), 111319.49 / 320, 0.5);
  // At 60 degrees north the ground is half as wide.
  MapRect north = MapProjection::mapRectForRegion({{60, 0}, {0.5, 1}});
  EXPECT_NEAR(MapScaleBar::metresPerPoint(north, {320, 320}), 111319.49 / 2 / 320, 1);
}

TEST(MapBaseLayer, TheGraticuleThinsOutAsTheMapShowsMore) {
  EXPECT_EQ(MapBaseLayer::graticuleStep(360), 30);
  EXPECT_EQ(MapBaseLayer::graticuleStep(40), 10);
  EXPECT_EQ(MapBaseLayer::graticuleStep(0.05), 0.01);
  EXPECT_EQ(MapBaseLayer::graticuleStep(1e-9), 0.0001);
}

}  // namespace
