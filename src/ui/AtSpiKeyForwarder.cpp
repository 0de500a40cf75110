/*
 * Keeps a map of the clients that listen for keys, with a count of registrations for each, fed by
 * the registry's signals, by one listing asked for at the start and by the bus's news of names
 * that vanish. A key offered while the map is non-empty goes to the registry in an asynchronous
 * call, whose reply or failure becomes the verdict. A time-out puts the listeners of that moment
 * in a second set, which decides whether later keys wait. Callbacks reach the object through weak
 * pointers, so calls under way when it is destroyed can finish without it.
 */
#include "ui/AtSpiKeyForwarder.h"

#include <gio/gio.h>

#include <vector>

namespace ui {
namespace {

constexpr const char* kRegistryName = "org.a11y.atspi.Registry";
constexpr const char* kControllerPath = "/org/a11y/atspi/registry/deviceeventcontroller";
constexpr const char* kController = "org.a11y.atspi.DeviceEventController";
constexpr const char* kListener = "org.a11y.atspi.DeviceEventListener";
constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr guint32 kKeyPressed = 0;
constexpr guint32 kKeyReleased = 1;

using WeakForwarder = std::weak_ptr<AtSpiKeyForwarder>;

// Each subscription owns its own heap-allocated weak pointer, which GDBus releases through this
// function once the subscription is gone.
void freeWeak(gpointer data) { delete static_cast<WeakForwarder*>(data); }

}  // namespace

// A key handed to the registry, until its answer comes.
struct AtSpiKeyForwarder::Pending {
  // Weak, so that a key in flight does not keep the forwarder alive.
  WeakForwarder forwarder;
  std::function<void(bool)> verdict;  // empty: not waited for (its verdict was given)
  std::set<Listener> askedOf;         // the listeners when it was handed over
};

// Construction takes two steps because weak_from_this gives an empty pointer until a shared_ptr
// owns the object: follow called from the constructor would hand its callbacks pointers that never
// lock.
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

// Cancelling makes the calls under way end with an error. Their callbacks still run later, find
// the weak pointer expired, and those of offer still give their verdict, as false.
AtSpiKeyForwarder::~AtSpiKeyForwarder() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (registeredSignal_) g_dbus_connection_signal_unsubscribe(bus_, registeredSignal_);
  if (deregisteredSignal_) g_dbus_connection_signal_unsubscribe(bus_, deregisteredSignal_);
  if (nameSignal_) g_dbus_connection_signal_unsubscribe(bus_, nameSignal_);
  g_object_unref(bus_);
}

void AtSpiKeyForwarder::follow() {
  // Departures first: a listener that leaves after being listed is heard leaving.
  nameSignal_ = g_dbus_connection_signal_subscribe(
      bus_, kBusName, kBusName, "NameOwnerChanged", kBusPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
         GVariant* parameters, gpointer data) {
        // The type is tested before unpacking because g_variant_get requires a matching format.
        // The strings it yields are borrowed from the parameters and need no freeing.
        auto self = static_cast<WeakForwarder*>(data)->lock();
        if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
        const gchar* name = nullptr;
        const gchar* newOwner = nullptr;
        g_variant_get(parameters, "(&s&s&s)", &name, nullptr, &newOwner);
        // An empty new owner means that the name left the bus; a name that merely appears or
        // changes hands is ignored.
        if (*newOwner == '\0') self->nameLeft(name);
      },
      new WeakForwarder(weak_from_this()), freeWeak);
  // Serves both signals and tells them apart by member name. It captures nothing, as it must to
  // convert to a C callback.
  auto onSignal = [](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* member, GVariant* parameters, gpointer data) {
    auto self = static_cast<WeakForwarder*>(data)->lock();
    if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("((souua(iisi)u(bbb)))"))) {
      return;
    }
    // The child is a new reference, and bus and path point into it, so it is released after the
    // handlers have made their own strings.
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
  // The listing is asked for after the signals are subscribed to, so that a listener registering
  // in between is not missed.
  g_dbus_connection_call(
      bus_, kRegistryName, kControllerPath, kController, "GetKeystrokeListeners", nullptr,
      G_VARIANT_TYPE("(a(souua(iisi)u(bbb)))"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes the weak pointer back, so it is freed on each way out, the failed call included.
        // After a failure the map holds just what the signals bring.
        std::unique_ptr<WeakForwarder> weak(static_cast<WeakForwarder*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (!reply) return;
        if (auto self = weak->lock()) {
          // A client with several listeners is asked about once, since presence belongs to the bus
          // name and not to the object path.
          std::set<std::string> added;
          GVariant* list = g_variant_get_child_value(reply, 0);
          GVariantIter iter;
          g_variant_iter_init(&iter, list);
          while (GVariant* listener = g_variant_iter_next_value(&iter)) {
            const gchar* bus = nullptr;
            const gchar* path = nullptr;
            g_variant_get_child(listener, 0, "&s", &bus);
            g_variant_get_child(listener, 1, "&o", &path);
            ++self->listeners_[{bus, path}];
            added.insert(bus);
            g_variant_unref(listener);
          }
          g_variant_unref(list);
          for (const std::string& bus : added) self->checkPresent(bus);
          if (self->listenersChanged_) self->listenersChanged_();
        }
        g_variant_unref(reply);
      },
      new WeakForwarder(weak_from_this()));
}

// The search for the bus name must come before the insertion, or the client would look known
// already. Its presence is checked for its first listener alone: a second path from ":1.7" causes
// no new question.
void AtSpiKeyForwarder::listenerRegistered(const std::string& bus, const std::string& path) {
  bool known = false;
  for (const auto& [listener, count] : listeners_) known = known || listener.first == bus;
  ++listeners_[{bus, path}];
  if (!known) checkPresent(bus);
  if (listenersChanged_) listenersChanged_();
}

// Registrations are counted, so a listener registered twice goes after its second deregistration.
// One that is not in the map changes nothing and is not reported.
void AtSpiKeyForwarder::listenerDeregistered(const std::string& bus, const std::string& path) {
  auto found = listeners_.find({bus, path});
  if (found == listeners_.end()) return;
  if (--found->second <= 0) {
    // This erasure comes first because found->first is destroyed with the map entry.
    unanswering_.erase(found->first);
    listeners_.erase(found);
  }
  if (listenersChanged_) listenersChanged_();
}

// Drops all paths of the client from both collections, whatever their counts. The callback runs
// only if a listener was removed, so unrelated names leaving the bus go unnoticed.
void AtSpiKeyForwarder::nameLeft(const std::string& bus) {
  const size_t before = listeners_.size();
  std::erase_if(listeners_, [&](const auto& entry) { return entry.first.first == bus; });
  std::erase_if(unanswering_, [&](const Listener& listener) { return listener.first == bus; });
  if (listeners_.size() != before && listenersChanged_) listenersChanged_();
}

void AtSpiKeyForwarder::checkPresent(const std::string& bus) {
  g_dbus_connection_call(
      bus_, kBusName, kBusPath, kBusName, "NameHasOwner", g_variant_new("(s)", bus.c_str()),
      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::pair<WeakForwarder, std::string>> asked(
            static_cast<std::pair<WeakForwarder, std::string>*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        // A failed question proves nothing about the client, so its listeners stay.
        if (!reply) return;
        gboolean present = TRUE;
        g_variant_get(reply, "(b)", &present);
        g_variant_unref(reply);
        auto self = asked->first.lock();
        if (self && !present) self->nameLeft(asked->second);
      },
      new std::pair<WeakForwarder, std::string>(weak_from_this(), bus));
}

// One listener outside the unanswering set is enough to wait. With no listeners at all the answer
// is false.
bool AtSpiKeyForwarder::waitsForListeners() const {
  for (const auto& [listener, count] : listeners_) {
    if (unanswering_.count(listener) == 0) return true;
  }
  return false;
}

void AtSpiKeyForwarder::answered(const Pending& pending, bool inTime) {
  if (inTime) {
    // The registry answers again: the listeners it was asked of are waited for again.
    for (const Listener& listener : pending.askedOf) unanswering_.erase(listener);
    return;
  }
  // Those of them still here are not waited for again until it answers in time.
  for (const Listener& listener : pending.askedOf) {
    // A listener that left while the key was out is not marked, which keeps the unanswering set
    // within the known listeners.
    if (listeners_.count(listener) != 0) unanswering_.insert(listener);
  }
}

// An empty verdict means that nothing is sent. Otherwise the verdict runs once: here, or in the
// reply's callback if it was moved into the pending key.
void AtSpiKeyForwarder::offer(const AccessibleKeyEvent& key,
                              std::function<void(bool consumed)> verdict) {
  if (!verdict) return;
  if (listeners_.empty()) {
    verdict(false);
    return;
  }
  auto pending = std::make_unique<Pending>();
  pending->forwarder = weak_from_this();
  // The listeners are noted now, so that one registering while the key is out is not blamed if the
  // call times out.
  for (const auto& [listener, count] : listeners_) pending->askedOf.insert(listener);
  if (waitsForListeners()) {
    pending->verdict = std::move(verdict);
  } else {
    // Handed over all the same, so that the readers hear every key, but not waited for.
    verdict(false);
  }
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
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        gboolean consumed = FALSE;
        if (reply) {
          g_variant_get(reply, "(b)", &consumed);
          g_variant_unref(reply);
        }
        // A reply, whether it says consumed or not, counts as answering in time, and only a
        // time-out counts against the listeners. Other errors, such as cancellation, leave the
        // marks as they are.
        if (auto self = pending->forwarder.lock()) {
          if (reply) {
            self->answered(*pending, true);
          } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
            self->answered(*pending, false);
          }
        }
        g_clear_error(&error);
        // Empty when the key was not waited for. After a failed call consumed is still FALSE, so
        // the key counts as not consumed.
        if (pending->verdict) pending->verdict(consumed != FALSE);
      },
      pending.release());
  // The call's time-out is a source of this thread's context, attached outside a GLib callback:
  // the context's pump must look again to see it.
  GMainContext* context = g_main_context_ref_thread_default();
  g_main_context_wakeup(context);
  g_main_context_unref(context);
}

}  // namespace ui
