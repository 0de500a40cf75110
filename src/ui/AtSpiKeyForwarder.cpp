#include "ui/AtSpiKeyForwarder.h"

#include <gio/gio.h>

namespace ui {
namespace {

constexpr const char* kRegistryName = "org.a11y.atspi.Registry";
constexpr const char* kControllerPath = "/org/a11y/atspi/registry/deviceeventcontroller";
constexpr const char* kController = "org.a11y.atspi.DeviceEventController";
constexpr const char* kListener = "org.a11y.atspi.DeviceEventListener";
constexpr guint32 kKeyPressed = 0;
constexpr guint32 kKeyReleased = 1;

using WeakForwarder = std::weak_ptr<AtSpiKeyForwarder>;

void freeWeak(gpointer data) { delete static_cast<WeakForwarder*>(data); }

}  // namespace

std::shared_ptr<AtSpiKeyForwarder> AtSpiKeyForwarder::start(
    GDBusConnection* bus, std::function<void()> listenersChanged) {
  std::shared_ptr<AtSpiKeyForwarder> forwarder(
      new AtSpiKeyForwarder(bus, std::move(listenersChanged)));
  forwarder->follow();
  return forwarder;
}

AtSpiKeyForwarder::AtSpiKeyForwarder(GDBusConnection* bus, std::function<void()> listenersChanged)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      listenersChanged_(std::move(listenersChanged)),
      cancellable_(g_cancellable_new()) {}

AtSpiKeyForwarder::~AtSpiKeyForwarder() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (registeredSignal_) g_dbus_connection_signal_unsubscribe(bus_, registeredSignal_);
  if (deregisteredSignal_) g_dbus_connection_signal_unsubscribe(bus_, deregisteredSignal_);
  g_object_unref(bus_);
}

void AtSpiKeyForwarder::follow() {
  auto onSignal = [](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* member, GVariant* parameters, gpointer data) {
    auto self = static_cast<WeakForwarder*>(data)->lock();
    if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("((souua(iisi)u(bbb)))"))) {
      return;
    }
    GVariant* listener = g_variant_get_child_value(parameters, 0);
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    g_variant_get_child(listener, 0, "&s", &bus);
    g_variant_get_child(listener, 1, "&o", &path);
    if (std::string(member) == "KeystrokeListenerRegistered") {
      self->listenerRegistered(bus, path);
    } else {
      self->listenerDeregistered(bus, path);
    }
    g_variant_unref(listener);
  };
  registeredSignal_ = g_dbus_connection_signal_subscribe(
      bus_, kRegistryName, kListener, "KeystrokeListenerRegistered", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, onSignal, new WeakForwarder(weak_from_this()), freeWeak);
  deregisteredSignal_ = g_dbus_connection_signal_subscribe(
      bus_, kRegistryName, kListener, "KeystrokeListenerDeregistered", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, onSignal, new WeakForwarder(weak_from_this()), freeWeak);
  g_dbus_connection_call(
      bus_, kRegistryName, kControllerPath, kController, "GetKeystrokeListeners", nullptr,
      G_VARIANT_TYPE("(a(souua(iisi)u(bbb)))"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<WeakForwarder> weak(static_cast<WeakForwarder*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (!reply) return;
        if (auto self = weak->lock()) {
          GVariant* list = g_variant_get_child_value(reply, 0);
          GVariantIter iter;
          g_variant_iter_init(&iter, list);
          while (GVariant* listener = g_variant_iter_next_value(&iter)) {
            const gchar* bus = nullptr;
            const gchar* path = nullptr;
            g_variant_get_child(listener, 0, "&s", &bus);
            g_variant_get_child(listener, 1, "&o", &path);
            ++self->listeners_[{bus, path}];
            g_variant_unref(listener);
          }
          g_variant_unref(list);
          if (self->listenersChanged_) self->listenersChanged_();
        }
        g_variant_unref(reply);
      },
      new WeakForwarder(weak_from_this()));
}

void AtSpiKeyForwarder::listenerRegistered(const std::string& bus, const std::string& path) {
  ++listeners_[{bus, path}];
  if (listenersChanged_) listenersChanged_();
}

void AtSpiKeyForwarder::listenerDeregistered(const std::string& bus, const std::string& path) {
  auto found = listeners_.find({bus, path});
  if (found == listeners_.end()) return;
  if (--found->second <= 0) listeners_.erase(found);
  if (listenersChanged_) listenersChanged_();
}

void AtSpiKeyForwarder::offer(const AccessibleKeyEvent& key,
                              std::function<void(bool consumed)> verdict) {
  if (!verdict) return;
  if (listeners_.empty()) {
    verdict(false);
    return;
  }
  struct Pending {
    std::function<void(bool)> verdict;
  };
  // The registry reads the keycode and the modifiers as 16-bit numbers, whatever its
  // introspection data says.
  GVariant* event = g_variant_new(
      "((uinnisb))", key.pressed ? kKeyPressed : kKeyReleased, static_cast<gint32>(key.keysym),
      static_cast<gint16>(key.keycode & 0xFFFF), static_cast<gint16>(key.modifiers & 0xFFFF),
      static_cast<gint32>(key.timestamp), key.text.c_str(), key.isText ? TRUE : FALSE);
  g_dbus_connection_call(
      bus_, kRegistryName, kControllerPath, kController, "NotifyListenersSync", event,
      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kVerdictTimeoutMs, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        gboolean consumed = FALSE;
        if (reply) {
          g_variant_get(reply, "(b)", &consumed);
          g_variant_unref(reply);
        }
        pending->verdict(consumed != FALSE);
      },
      new Pending{std::move(verdict)});
}

}  // namespace ui
