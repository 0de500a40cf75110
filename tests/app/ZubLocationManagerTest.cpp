#include <gtest/gtest.h>

#include <span>

#include "app/ZubLocationManager.h"
#include "support/ScopedNumericLocale.h"

namespace {

struct ParseCase {
  const char* text;
  bool valid;
  double latitude;
  double longitude;
};

void expectParses(std::span<const ParseCase> cases) {
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto location = ZubLocationManager::parse(c.text);
    ASSERT_EQ(location.has_value(), c.valid);
    if (!location) continue;
    EXPECT_DOUBLE_EQ(location->latitude, c.latitude);
    EXPECT_DOUBLE_EQ(location->longitude, c.longitude);
  }
}

TEST(ZubLocationManagerTest, TheSettingGivesAFixedLocationOnlyWhenValid) {
  const ParseCase cases[] = {
      {"52.52,13.405", true, 52.52, 13.405},
      {" -33.9 , 151.2 ", true, -33.9, 151.2},
      {"90,180", true, 90, 180},
      {"91,0", false, 0, 0},
      {"0,-181", false, 0, 0},
      {"52.52", false, 0, 0},
      {"north,east", false, 0, 0},
      {"1,2,3", false, 0, 0},
      {"nan,1", false, 0, 0},
      {"", false, 0, 0},
  };
  expectParses(cases);
  ZubLocationManager manager(ZubLocationManager::parse("1,2"));
  EXPECT_FALSE(manager.location());  // nothing before updates start
  manager.startUpdatingLocation();
  manager.stopUpdatingLocation();
  EXPECT_TRUE(manager.location());  // the last one stays
}

// A location set as "52.52,13.405" must read the same in a process whose numeric locale writes
// decimal commas: the setting always uses a decimal point.
TEST(ZubLocationManagerLocaleTest, ReadsDecimalPointsUnderACommaDecimalLocale) {
  testsupport::ScopedNumericLocale german("de_DE.UTF-8");
  ASSERT_TRUE(german.switched()) << "scripts/setup installs de_DE.UTF-8";
  const ParseCase cases[] = {
      {"52.52,13.405", true, 52.52, 13.405},
      {"-33.8688,151.2093", true, -33.8688, 151.2093},
      {"+48.1374, +11.5755", true, 48.1374, 11.5755},
      {"1e1,-2.5E1", true, 10, -25},
      {"-89.999999,179.999999", true, -89.999999, 179.999999},
      // A decimal comma is no decimal point, whatever the locale.
      {"52,52,13,405", false, 0, 0},
      {"52.5x,13.4", false, 0, 0},
      {"+-52.5,13.4", false, 0, 0},
      {"inf,0", false, 0, 0},
      {"1e400,0", false, 0, 0},
      {"90.0001,0", false, 0, 0},
      {"+,1", false, 0, 0},
      {",", false, 0, 0},
  };
  expectParses(cases);
}

}  // namespace
