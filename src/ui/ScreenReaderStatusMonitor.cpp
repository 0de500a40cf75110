/*
 * Keeps two flags, the launcher's property and what setScreenReaderOnBus was told, and reports to
 * Accessibility that a screen reader runs when either is true. Once start obtains the session bus,
 * watch subscribes to property changes and to the launcher's name; these lead to apply, directly
 * or through read. Callbacks hold weak pointers, so an answer that comes after the monitor is gone
 * does nothing.
 */
#include "ui/ScreenReaderStatusMonitor.h"

#include <gio/gio.h>

#include "platform/GLibContextPump.h"
#include "ui/Accessibility.h"
#include "ui/DBusProperties.h"
#include "ui/SessionBus.h"

namespace ui {
namespace {

constexpr const char* kBusName = "org.a11y.Bus";
constexpr const char* kBusPath = "/org/a11y/bus";
constexpr const char* kStatus = "org.a11y.Status";
constexpr const char* kProperty = "ScreenReaderEnabled";

using WeakMonitor = std::weak_ptr<ScreenReaderStatusMonitor>;

}  // namespace

std::shared_ptr<ScreenReaderStatusMonitor> ScreenReaderStatusMonitor::start() {
  // The monitor has to be owned by a shared_ptr before watch and read run, because they take weak
  // pointers to it.
  std::shared_ptr<ScreenReaderStatusMonitor> monitor(new ScreenReaderStatusMonitor());
  // Reports a definite state first, so the early returns below still leave a usable monitor whose
  // property counts as false.
  monitor->apply(false);
  if (!SessionBus::isReachable()) return monitor;
  monitor->pump_ = platform::GLibContextPump::defaultContext();
  if (!monitor->pump_) return monitor;
  monitor->cancellable_ = g_cancellable_new();
  SessionBus::get(monitor->cancellable_,
                  [weak = WeakMonitor(monitor)](GDBusConnection* connection) {
                    auto self = weak.lock();
                    // Without a connection nothing is watched, and refresh does nothing.
                    if (self && connection) self->watch(connection);
                  });
  monitor->pump_->wakeUp();
  return monitor;
}

ScreenReaderStatusMonitor::~ScreenReaderStatusMonitor() {
  // The pointers and ids are tested because start may have returned early or the connection may
  // not have arrived. Unsubscribing and unwatching also let GLib free the weak pointers allocated
  // in watch.
  if (cancellable_) {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
  }
  if (connection_) {
    if (changes_) g_dbus_connection_signal_unsubscribe(connection_, changes_);
    if (watch_) g_bus_unwatch_name(watch_);
    g_object_unref(connection_);
  }
}

void ScreenReaderStatusMonitor::watch(GDBusConnection* connection) {
  // The monitor keeps its own reference, which the destructor releases after the subscriptions are
  // removed.
  connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
  changes_ = g_dbus_connection_signal_subscribe(
      connection_, kBusName, "org.freedesktop.DBus.Properties", "PropertiesChanged", kBusPath,
      kStatus, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
         GVariant* parameters, gpointer data) {
        auto self = static_cast<WeakMonitor*>(data)->lock();
        if (!self) return;
        auto change = DBusProperties::changed(parameters, kProperty);
        if (!change) return;
        // The signal either carries the new value or merely names the property as invalidated; in
        // the second case the value has to be fetched.
        if (change->boolean) self->apply(*change->boolean);
        if (change->invalidated) self->read();
      },
      new WeakMonitor(weak_from_this()),
      [](gpointer data) { delete static_cast<WeakMonitor*>(data); });
  // The launcher may come and go: read the property whenever it appears, false while it is gone.
  watch_ = g_bus_watch_name_on_connection(
      connection_, kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        if (auto self = static_cast<WeakMonitor*>(data)->lock()) self->read();
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        // Clears only the launcher's flag; a screen reader known to be on the accessibility bus
        // still counts.
        if (auto self = static_cast<WeakMonitor*>(data)->lock()) self->apply(false);
      },
      new WeakMonitor(weak_from_this()),
      [](gpointer data) { delete static_cast<WeakMonitor*>(data); });
}

void ScreenReaderStatusMonitor::refresh() {
  // Before the connection exists there is nothing to repeat: the name watch reads the property
  // once it is set up.
  if (connection_) read();
}

void ScreenReaderStatusMonitor::read() {
  SessionBus::call(kBusName, kBusPath, "org.freedesktop.DBus.Properties", "Get",
                   g_variant_new("(ss)", kStatus, kProperty), "(v)", cancellable_,
                   [weak = weak_from_this()](GVariant* reply) {
                     auto self = weak.lock();
                     if (!self) return;
                     // A reply that yields no boolean leaves the last known value in place.
                     if (auto enabled = DBusProperties::booleanValue(reply)) self->apply(*enabled);
                   });
}

// Sets one flag and combines it with the other, as apply does. If the property turns false while
// onBus_ is true, the outcome remains true.
void ScreenReaderStatusMonitor::setScreenReaderOnBus(bool onBus) {
  onBus_ = onBus;
  Accessibility::setScreenReaderRunning(enabled_ || onBus_);
}

void ScreenReaderStatusMonitor::apply(bool enabled) {
  enabled_ = enabled;
  Accessibility::setScreenReaderRunning(enabled_ || onBus_);
}

}  // namespace ui
