/*
 * Unpacks D-Bus message bodies into strings the caller owns. Each reader first checks the body's
 * type, since unpacking with a format that does not match is an error in GLib, then copies the
 * text out, so a result stays valid after the body is released.
 */
#include "ui/AtSpiBodies.h"

#include <gio/gio.h>

namespace ui {
namespace {

bool isOfType(GVariant* body, const char* type) {
  return body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE(type));
}

// The string of `child` of a tuple, when it is one.
std::optional<std::string> stringChild(GVariant* tuple, size_t child) {
  // This gives a new reference, hence the unref below; the text is copied before that.
  GVariant* value = g_variant_get_child_value(tuple, child);
  std::optional<std::string> text;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    text = g_variant_get_string(value, nullptr);
  }
  g_variant_unref(value);
  return text;
}

}  // namespace

std::optional<AtSpiBodies::EventListener> AtSpiBodies::eventListener(GVariant* body) {
  // Only the first two children are checked, so a longer tuple passes: "(ssas)" is read, while
  // "(s)" and "(si)" give nothing.
  if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE) ||
      g_variant_n_children(body) < 2) {
    return std::nullopt;
  }
  std::optional<std::string> bus = stringChild(body, 0);
  std::optional<std::string> event = stringChild(body, 1);
  if (!bus || !event) return std::nullopt;
  return EventListener{std::move(*bus), std::move(*event)};
}

std::optional<std::vector<AtSpiBodies::EventListener>> AtSpiBodies::registeredEvents(
    GVariant* body) {
  if (!isOfType(body, "(a(ss))")) return std::nullopt;
  std::vector<EventListener> listeners;
  GVariantIter* iter = nullptr;
  const gchar* bus = nullptr;
  const gchar* event = nullptr;
  // The iterator is allocated by this call and must be freed. The & in the loop's format borrows
  // the strings from the body, and push_back copies them.
  g_variant_get(body, "(a(ss))", &iter);
  while (g_variant_iter_next(iter, "(&s&s)", &bus, &event)) listeners.push_back({bus, event});
  g_variant_iter_free(iter);
  return listeners;
}

std::optional<std::string> AtSpiBodies::busAddress(GVariant* body) {
  if (!isOfType(body, "(s)")) return std::nullopt;
  const gchar* address = nullptr;
  g_variant_get(body, "(&s)", &address);
  if (*address == '\0') return std::nullopt;
  return std::string(address);
}

std::optional<std::pair<std::string, std::string>> AtSpiBodies::embedded(GVariant* body) {
  if (!isOfType(body, "((so))")) return std::nullopt;
  const gchar* bus = nullptr;
  const gchar* path = nullptr;
  g_variant_get(body, "((&s&o))", &bus, &path);
  return std::pair<std::string, std::string>(bus, path);
}

}  // namespace ui
