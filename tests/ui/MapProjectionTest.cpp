/*
 * Checks the conversion between coordinates and a flat square Mercator plane, and the reading of a
 * user location from text. Fixed points pin down the plane's origin and direction first; the round
 * trips after them show only that the two directions undo each other, so they rely on those
 * points. Regions are tested both as map rects and through validation, which either refuses a
 * region or adjusts its span. The location tests depend on process-wide state, the numeric locale
 * and the environment, which they change through scoped helpers.
 */
#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "support/ScopedEnvironment.h"
#include "support/ScopedNumericLocale.h"
#include "ui/MapProjection.h"
#include "ui/UserLocationSetting.h"

namespace {

using ui::Coordinate;
using ui::CoordinateRegion;
using ui::MapPoint;
using ui::MapProjection;

// Every ordered comparison with NaN is false, so a check that refuses only values below or above a
// limit would let it through; hence its own rows below.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kWorld = MapProjection::kWorldSize;

// x grows eastward from longitude -180 and y grows southward from the northern edge. Longitude 90
// lies (90 + 180) / 360 = 0.75 of the way across.
TEST(MapProjection, KnownPlacesLandWhereTheMercatorPlaneHasThem) {
  struct Case {
    Coordinate coordinate;
    MapPoint expected;
  } cases[] = {
      {{0, 0}, {kWorld / 2, kWorld / 2}},
      {{0, -180}, {0, kWorld / 2}},
      {{0, 180}, {kWorld, kWorld / 2}},
      {{MapProjection::kMaxLatitude, 0}, {kWorld / 2, 0}},
      {{-MapProjection::kMaxLatitude, 90}, {kWorld * 0.75, kWorld}},
      // Beyond the square world a latitude is held at its edge.
      {{90, 0}, {kWorld / 2, 0}},
      {{-89.9, 0}, {kWorld / 2, kWorld}},
  };
  for (const auto& c : cases) {
    MapPoint p = MapProjection::mapPointForCoordinate(c.coordinate);
    EXPECT_NEAR(p.x, c.expected.x, 1e-3) << c.coordinate.latitude << "," << c.coordinate.longitude;
    EXPECT_NEAR(p.y, c.expected.y, 1e-3) << c.coordinate.latitude << "," << c.coordinate.longitude;
  }
}

TEST(MapProjection, CoordinatesSurviveARoundTripThroughThePlane) {
  // Latitudes stay within kMaxLatitude on purpose: one beyond it is held at the edge and could not
  // come back as it was.
  const Coordinate cases[] = {{52.52, 13.405},    {-33.8688, 151.2093}, {40.7128, -74.006},
                              {0.0001, -0.0001},  {85, 179.999},        {-85, -179.999},
                              {64.1466, -21.9426}};
  for (const auto& c : cases) {
    Coordinate back = MapProjection::coordinateForMapPoint(MapProjection::mapPointForCoordinate(c));
    EXPECT_NEAR(back.latitude, c.latitude, 1e-9);
    EXPECT_NEAR(back.longitude, c.longitude, 1e-9);
  }
}

TEST(MapProjection, RegionsSurviveARoundTripThroughMapRects) {
  const CoordinateRegion cases[] = {
      {{11, 23}, {3, 9}}, {{48.85, 2.35}, {0.015, 0.015}}, {{-20, -60}, {40, 80}}};
  for (const auto& c : cases) {
    // For the region centred on latitude -20 with a span of 40, the edges are -40 and 0. Their
    // middle on the plane is at about -21.35, within the 40 * 0.05 = 2 degrees allowed below,
    // while the span itself must return almost exactly.
    CoordinateRegion back = MapProjection::regionForMapRect(MapProjection::mapRectForRegion(c));
    EXPECT_NEAR(back.span.longitudeDelta, c.span.longitudeDelta, 1e-9);
    EXPECT_NEAR(back.span.latitudeDelta, c.span.latitudeDelta, 1e-9);
    // The Mercator middle of a tall region lies a little poleward of its latitude middle.
    EXPECT_NEAR(back.center.latitude, c.center.latitude, c.span.latitudeDelta * 0.05);
    EXPECT_NEAR(back.center.longitude, c.center.longitude, 1e-9);
  }
}

// A centre outside the globe is refused rather than moved to the edge, and the limits themselves
// are allowed. Finite spans are mended instead: -2 becomes 2, 500 by 1000 becomes 180 by 360, and
// zero becomes kMinSpan.
TEST(MapProjection, RegionValidationRefusesWhatIsNotOnTheGlobeAndClampsSpans) {
  struct Case {
    const char* name;
    CoordinateRegion region;
    std::optional<ui::CoordinateSpan> span;  // nothing: refused
  } cases[] = {
      {"plain", {{10, 20}, {1, 2}}, ui::CoordinateSpan{1, 2}},
      {"NaN latitude", {{kNaN, 20}, {1, 1}}, std::nullopt},
      {"NaN longitude", {{10, kNaN}, {1, 1}}, std::nullopt},
      {"NaN span", {{10, 20}, {kNaN, 1}}, std::nullopt},
      {"infinite span", {{10, 20}, {1, kInf}}, std::nullopt},
      {"latitude past the pole", {{90.5, 0}, {1, 1}}, std::nullopt},
      {"longitude past the antimeridian", {{0, -180.01}, {1, 1}}, std::nullopt},
      {"pole itself", {{-90, 180}, {1, 1}}, ui::CoordinateSpan{1, 1}},
      {"spans too wide", {{0, 0}, {500, 1000}}, ui::CoordinateSpan{180, 360}},
      {"zero spans",
       {{0, 0}, {0, 0}},
       ui::CoordinateSpan{MapProjection::kMinSpan, MapProjection::kMinSpan}},
      {"negative spans", {{0, 0}, {-2, -3}}, ui::CoordinateSpan{2, 3}},
  };
  for (const auto& c : cases) {
    auto valid = MapProjection::validatedRegion(c.region);
    // Must stop the test on a mismatch, because the span comparison below reads c.span, which is
    // empty for refused regions.
    ASSERT_EQ(valid.has_value(), c.span.has_value()) << c.name;
    if (!valid) continue;
    EXPECT_EQ(valid->span, *c.span) << c.name;
    EXPECT_EQ(valid->center, c.region.center) << c.name;
  }
}

TEST(UserLocationSetting, ReadsTwoNumbersWithADecimalPointWhateverTheLocale) {
  // German writes decimals with a comma, so number reading that follows the locale would stop at
  // the point and take "52.52" as 52.
  testsupport::ScopedNumericLocale german("de_DE.UTF-8");
  // Without the locale installed the rows would run under the usual decimal point and prove
  // nothing, so the test fails here instead.
  ASSERT_TRUE(german.switched()) << "scripts/setup installs de_DE.UTF-8";
  struct Case {
    const char* text;
    std::optional<Coordinate> expected;
  } cases[] = {
      {"52.52,13.405", Coordinate{52.52, 13.405}},
      {" -33.8688 , 151.2093 ", Coordinate{-33.8688, 151.2093}},
      {"90,-180", Coordinate{90, -180}},
      {"52,52,13,4", std::nullopt},  // decimal commas
      {"52.52", std::nullopt},
      {"52.52,", std::nullopt},
      {",13.4", std::nullopt},
      {"", std::nullopt},
      {"north,east", std::nullopt},
      {"nan,0", std::nullopt},
      {"0,inf", std::nullopt},
      {"90.0001,0", std::nullopt},
      {"0,180.5", std::nullopt},
      {"1,2,3", std::nullopt},
  };
  // Spaces around either number are accepted, but exactly two finite numbers within 90 and 180
  // degrees are needed. "nan" and "inf" have rows because the C library's number parsers accept
  // those words.
  for (const auto& c : cases) {
    EXPECT_EQ(ui::UserLocationSetting::parse(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(UserLocationSetting, ComesFromTheEnvironmentAndIsNoneWhenUnsetOrInvalid) {
  testsupport::ScopedEnvironment environment;
  // The variable may already be set where the tests run, so it is cleared before the unset case.
  environment.unset("ZUB_LOCATION");
  EXPECT_EQ(ui::UserLocationSetting::fromEnvironment(), std::nullopt);
  environment.set("ZUB_LOCATION", "48.8566,2.3522");
  EXPECT_EQ(ui::UserLocationSetting::fromEnvironment(), (Coordinate{48.8566, 2.3522}));
  // Text that does not parse gives the same result as no variable, not the location read before.
  environment.set("ZUB_LOCATION", "somewhere");
  EXPECT_EQ(ui::UserLocationSetting::fromEnvironment(), std::nullopt);
}

}  // namespace
