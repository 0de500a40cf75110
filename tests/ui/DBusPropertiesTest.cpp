// What other programs send of their properties: PropertiesChanged bodies and Get replies are read
// only when they are of the properties interface's own types, and a value only in the field of
// its own type, whatever a program on the bus sends under those names.
#include "ui/DBusProperties.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/ParsedVariant.h"

namespace ui {
namespace {

using testsupport::ParsedVariant;

// Three outcomes are told apart: a body that is not of type (sa{sv}as) gives nothing at all; one
// that is gives a change, whose values stay empty when the property is missing or of a type with
// no field; and a property listed by name alone is marked invalidated.
TEST(DBusPropertiesTest, ChangesAreReadFromBodiesOfTheirTypeAlone) {
  constexpr const char* kStatus = "PlaybackStatus";
  constexpr const char* kFlag = "ScreenReaderEnabled";
  struct Case {
    const char* body;
    const char* property;
    // Whether the body's type is accepted. When false, changed() gives nothing and the fields
    // below are not compared.
    bool read;
    // Filled by the value's own type, not by what the property should hold: 'yes' for the boolean
    // flag comes back here, so a caller reads the field of the type it expects.
    std::optional<std::string> string;
    // An empty optional differs from false: the flag reported as off is an answer, no flag is not.
    std::optional<bool> boolean;
    // Set when the name is in the list of properties that changed without their new value being
    // sent.
    bool invalidated;
  } cases[] = {
      // A player's status, and the launcher's flag.
      {"('org.mpris.MediaPlayer2.Player', {'PlaybackStatus': <'Paused'>}, @as [])", kStatus, true,
       "Paused", std::nullopt, false},
      {"('org.a11y.Status', {'ScreenReaderEnabled': <true>}, @as [])", kFlag, true, std::nullopt,
       true, false},
      {"('org.a11y.Status', {'IsEnabled': <true>, 'ScreenReaderEnabled': <false>}, @as [])", kFlag,
       true, std::nullopt, false, false},
      {"('org.a11y.Status', @a{sv} {}, ['IsEnabled', 'ScreenReaderEnabled'])", kFlag, true,
       std::nullopt, std::nullopt, true},
      // Another property alone says nothing of this one.
      {"('org.mpris.MediaPlayer2.Player', {'Volume': <0.5>}, ['Volume'])", kStatus, true,
       std::nullopt, std::nullopt, false},
      // The property as another type is not its value.
      {"('org.mpris.MediaPlayer2.Player', {'PlaybackStatus': <2>}, @as [])", kStatus, true,
       std::nullopt, std::nullopt, false},
      {"('org.mpris.MediaPlayer2.Player', {'PlaybackStatus': <<'Paused'>>}, @as [])", kStatus, true,
       std::nullopt, std::nullopt, false},
      {"('org.mpris.MediaPlayer2.Player', {'PlaybackStatus': <['Paused']>}, @as [])", kStatus, true,
       std::nullopt, std::nullopt, false},
      {"('org.a11y.Status', {'ScreenReaderEnabled': <'yes'>}, @as [])", kFlag, true, "yes",
       std::nullopt, false},
      // Bodies of other types.
      {nullptr, kStatus, false, std::nullopt, std::nullopt, false},
      {"@() ()", kStatus, false, std::nullopt, std::nullopt, false},
      {"('org.mpris.MediaPlayer2.Player',)", kStatus, false, std::nullopt, std::nullopt, false},
      {"('org.mpris.MediaPlayer2.Player', 'Paused', 'PlaybackStatus')", kStatus, false,
       std::nullopt, std::nullopt, false},
      {"('org.mpris.MediaPlayer2.Player', {'PlaybackStatus': <'Paused'>})", kStatus, false,
       std::nullopt, std::nullopt, false},
      {"('org.mpris.MediaPlayer2.Player', {'PlaybackStatus': 'Paused'}, @as [])", kStatus, false,
       std::nullopt, std::nullopt, false},
      {"('org.mpris.MediaPlayer2.Player', {'PlaybackStatus': <'Paused'>}, [1])", kStatus, false,
       std::nullopt, std::nullopt, false},
      {"('org.mpris.MediaPlayer2.Player', {'PlaybackStatus': <'Paused'>}, @as [], 'more')", kStatus,
       false, std::nullopt, std::nullopt, false},
      {"{'PlaybackStatus': <'Paused'>}", kStatus, false, std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body ? c.body : "(no body)");
    ParsedVariant body(c.body);
    auto change = DBusProperties::changed(body.variant, c.property);
    ASSERT_EQ(change.has_value(), c.read);
    if (!change) continue;
    EXPECT_EQ(change->string, c.string);
    EXPECT_EQ(change->boolean, c.boolean);
    EXPECT_EQ(change->invalidated, c.invalidated);
  }
}

// changed() takes a property name but no interface, and one name may occur in several interfaces,
// so the caller has to compare this field itself.
TEST(DBusPropertiesTest, TheChangedInterfaceIsNamed) {
  ParsedVariant body("('org.a11y.Status', {'ScreenReaderEnabled': <true>}, @as [])");
  auto change = DBusProperties::changed(body.variant, "ScreenReaderEnabled");
  ASSERT_TRUE(change);
  EXPECT_EQ(change->interface, "org.a11y.Status");
}

// Each body goes to both readers, so a case shows also that the other type's reader gives nothing.
// Only a tuple of one variant, (v), is read, and only one layer is unwrapped: <<true>> holds a
// variant, not a boolean.
TEST(DBusPropertiesTest, GetRepliesGiveAValueOfTheTypeAskedForAlone) {
  struct Case {
    const char* body;
    std::optional<bool> boolean;
    // An empty string sent as the value is still a value, unlike no string.
    std::optional<std::string> string;
  } cases[] = {
      {"(<true>,)", true, std::nullopt},
      {"(<false>,)", false, std::nullopt},
      {"(<'Playing'>,)", std::nullopt, "Playing"},
      {"(<''>,)", std::nullopt, ""},
      {"(<1>,)", std::nullopt, std::nullopt},
      {"(<<true>>,)", std::nullopt, std::nullopt},
      {"(<<'Playing'>>,)", std::nullopt, std::nullopt},
      {nullptr, std::nullopt, std::nullopt},
      {"@() ()", std::nullopt, std::nullopt},
      {"(true,)", std::nullopt, std::nullopt},
      {"('Playing',)", std::nullopt, std::nullopt},
      {"(<true>, <true>)", std::nullopt, std::nullopt},
      {"<'Playing'>", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body ? c.body : "(no body)");
    ParsedVariant body(c.body);
    // The optionals are compared whole, so a false that was sent must come back as false and not
    // as nothing.
    EXPECT_EQ(DBusProperties::booleanValue(body.variant), c.boolean);
    EXPECT_EQ(DBusProperties::stringValue(body.variant), c.string);
  }
}

}  // namespace
}  // namespace ui
