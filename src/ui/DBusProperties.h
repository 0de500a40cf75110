#pragma once

#include <optional>
#include <string>

typedef struct _GVariant GVariant;

namespace ui {

// Reads the bodies of the D-Bus properties interface (org.freedesktop.DBus.Properties) that other
// programs send us: a PropertiesChanged signal and the reply to a Get. Any program on a bus may
// send a signal of that name with a body of any type, so each reader checks the body's type
// before it takes anything out of it, and answers nothing for a body of another type. Bodies
// are borrowed. Any thread.
//
//   auto change = DBusProperties::changed(parameters, "PlaybackStatus");
//   if (change && change->string) follow(*change->string);
class DBusProperties {
 public:
  // What a PropertiesChanged body ("(sa{sv}as)") says of one property.
  struct Change {
    // The interface whose properties changed.
    std::string interface;
    // The property's new value, in the field of its type (a value of another type is in none).
    std::optional<bool> boolean;
    std::optional<std::string> string;
    // Whether the property was named as invalidated (its value is to be read again).
    bool invalidated = false;
  };
  static std::optional<Change> changed(GVariant* body, const char* property);

  // The value of a reply to Get ("(v)") when it is of the type asked for.
  static std::optional<bool> booleanValue(GVariant* reply);
  static std::optional<std::string> stringValue(GVariant* reply);
};

}  // namespace ui
