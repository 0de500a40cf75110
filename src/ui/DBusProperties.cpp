/*
 * Unpacks D-Bus property messages with GVariant, checking the type of the whole body before taking
 * it apart. Both Get readers unwrap the reply through valueOf and then accept the value only if it
 * has the wanted type. References taken on the way are released before the readers return, and
 * strings are copied out first.
 */
#include "ui/DBusProperties.h"

#include <cstring>

#include <gio/gio.h>

namespace ui {
namespace {

bool isOfType(GVariant* body, const char* type) {
  return body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE(type));
}

// The value inside a "(v)" reply, referenced; null for a body of another type.
GVariant* valueOf(GVariant* reply) {
  if (!isOfType(reply, "(v)")) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  return value;
}

}  // namespace

std::optional<DBusProperties::Change> DBusProperties::changed(GVariant* body,
                                                              const char* property) {
  if (!isOfType(body, "(sa{sv}as)")) return std::nullopt;
  Change change;
  const gchar* interface = nullptr;
  GVariant* values = nullptr;
  GVariantIter* invalidated = nullptr;
  // The & borrows the interface name from the body, while @ gives a new reference and "as" a new
  // iterator, both released below. The format must fit the type checked above, because
  // g_variant_get does not tolerate a mismatch.
  g_variant_get(body, "(&s@a{sv}as)", &interface, &values, &invalidated);
  change.interface = interface;
  // The value as sent (a{sv} holds each in a variant of its own).
  if (GVariant* value = g_variant_lookup_value(values, property, nullptr)) {
    // A value of another type fills neither field, but the Change is still returned with its
    // interface and invalidated flag.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
      change.boolean = g_variant_get_boolean(value) != FALSE;
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
      change.string = g_variant_get_string(value, nullptr);
    }
    g_variant_unref(value);
  }
  const gchar* name = nullptr;
  // "&s" borrows each name from the body, so the loop has nothing to free.
  while (g_variant_iter_next(invalidated, "&s", &name)) {
    if (std::strcmp(name, property) == 0) change.invalidated = true;
  }
  g_variant_unref(values);
  g_variant_iter_free(invalidated);
  return change;
}

std::optional<bool> DBusProperties::booleanValue(GVariant* reply) {
  GVariant* value = valueOf(reply);
  if (value == nullptr) return std::nullopt;
  std::optional<bool> result;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
    result = g_variant_get_boolean(value) != FALSE;
  }
  g_variant_unref(value);
  return result;
}

std::optional<std::string> DBusProperties::stringValue(GVariant* reply) {
  GVariant* value = valueOf(reply);
  if (value == nullptr) return std::nullopt;
  std::optional<std::string> result;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    result = g_variant_get_string(value, nullptr);
  }
  g_variant_unref(value);
  return result;
}

}  // namespace ui
