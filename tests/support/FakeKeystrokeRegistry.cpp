/*
 * Serves the key calls of an accessibility registry from a listener list that the test edits. Each
 * NotifyListenersSync becomes a heap-allocated Asking, which askNext() carries from listener to
 * listener, one asynchronous call at a time, until one consumes the key or the list ends; then the
 * caller gets its reply and the Asking is deleted. The list, the connection and the count of open
 * questions are used on the registry's thread, while the mutex guards the key count and texts that
 * the test reads directly.
 */
#include "support/FakeKeystrokeRegistry.h"

#include <algorithm>

#include "support/PrivateSessionBus.h"

namespace testsupport {
namespace {

const char* const kIntrospection =
    "<node><interface name='org.a11y.atspi.DeviceEventController'>"
    "<method name='GetKeystrokeListeners'><arg direction='out' type='a(souua(iisi)u(bbb))'/>"
    "</method>"
    "<method name='NotifyListenersSync'><arg direction='in' type='(uinnisb)'/>"
    "<arg direction='out' type='b'/></method>"
    "</interface></node>";

constexpr const char* kControllerPath = "/org/a11y/atspi/registry/deviceeventcontroller";

// Returns a floating value, which the tuple or builder it is put into takes over. The empty array
// needs its element type spelled out, as there is no element to infer it from.
GVariant* listenerValue(const std::string& bus, const std::string& path) {
  return g_variant_new("(souu@a(iisi)u(bbb))", bus.c_str(), path.c_str(), 0u, 0u,
                       g_variant_new_array(G_VARIANT_TYPE("(iisi)"), nullptr, 0), 3u, TRUE, FALSE,
                       FALSE);
}

}  // namespace

// One NotifyListenersSync being answered: the listeners still to ask.
struct FakeKeystrokeRegistry::Asking {
  FakeKeystrokeRegistry* registry;
  GDBusMethodInvocation* invocation;
  // A reference of its own, released when the Asking is deleted.
  GVariant* event;
  // A copy made when the key arrives, so a listener added or removed while this key goes round
  // affects later keys only.
  std::vector<std::pair<std::string, std::string>> listeners;
  size_t next = 0;
};

FakeKeystrokeRegistry::FakeKeystrokeRegistry(const std::string& address) {
  thread_.post([this, address] {
    connection_ = connectToBus(address);
    if (connection_ == nullptr) return;
    info_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {
        &FakeKeystrokeRegistry::onCall, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection_, kControllerPath, info_->interfaces[0], &vtable,
                                      this, nullptr, nullptr);
    // Requested after the object is registered, so that a client finding the name also finds the
    // controller.
    requestBusName(connection_, "org.a11y.atspi.Registry");
  });
  thread_.waitUntilIdle();
}

FakeKeystrokeRegistry::~FakeKeystrokeRegistry() {
  thread_.post([this] {
    if (connection_ == nullptr) return;
    // Closing comes first because the questions have no timeout: a silent listener would otherwise
    // keep the loop below waiting. A failed question asks the next listener before the loop tests
    // the count again, so with three listeners and the first one silent the count runs 1, 0, 1, 0,
    // 1, 0 and the loop ends after the third.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    // The questions to listeners under way fail now: let them end, so that nothing is left.
    while (outstanding_ > 0) g_main_context_iteration(g_main_context_get_thread_default(), TRUE);
    g_object_unref(connection_);
    g_dbus_node_info_unref(info_);
  });
  thread_.waitUntilIdle();
}

bool FakeKeystrokeRegistry::ok() {
  bool connected = false;
  thread_.post([&] { connected = connection_ != nullptr; });
  thread_.waitUntilIdle();
  return connected;
}

void FakeKeystrokeRegistry::addListener(const std::string& bus, const std::string& path) {
  thread_.post([this, bus, path] {
    // Duplicates are kept: a pair added twice is asked twice for one key.
    listeners_.emplace_back(bus, path);
    emit("KeystrokeListenerRegistered", bus, path);
  });
  thread_.waitUntilIdle();
}

void FakeKeystrokeRegistry::removeListener(const std::string& bus, const std::string& path) {
  thread_.post([this, bus, path] {
    // Erases every equal pair, so one removal undoes two additions of the same listener. The
    // signal goes out even when nothing matched.
    std::erase(listeners_, std::pair(bus, path));
    emit("KeystrokeListenerDeregistered", bus, path);
  });
  thread_.waitUntilIdle();
}

int FakeKeystrokeRegistry::keysReceived() {
  std::lock_guard lock(mutex_);
  return received_;
}

std::string FakeKeystrokeRegistry::textsReceived() {
  std::lock_guard lock(mutex_);
  return texts_;
}

void FakeKeystrokeRegistry::emit(const char* member, const std::string& bus,
                                 const std::string& path) {
  // The outer tuple is the signal's argument list, with the listener struct as its one argument.
  g_dbus_connection_emit_signal(
      connection_, nullptr, kControllerPath, "org.a11y.atspi.DeviceEventListener", member,
      g_variant_new("(@(souua(iisi)u(bbb)))", listenerValue(bus, path)), nullptr);
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
}

void FakeKeystrokeRegistry::askNext(Asking* asking) {
  // Reached at once when there are no listeners, and otherwise after the last one has declined or
  // failed.
  if (asking->next >= asking->listeners.size()) {
    g_dbus_method_invocation_return_value(asking->invocation, g_variant_new("(b)", FALSE));
    g_variant_unref(asking->event);
    delete asking;
    return;
  }
  const auto& [bus, path] = asking->listeners[asking->next++];
  ++outstanding_;
  // The event is not floating, so the new tuple adds a reference and the Asking's own stays good
  // for the next listener. G_MAXINT turns the call's timeout off.
  g_dbus_connection_call(
      connection_, bus.c_str(), path.c_str(), "org.a11y.atspi.DeviceEventListener", "NotifyEvent",
      g_variant_new("(@(uinnisb))", asking->event), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* asking = static_cast<Asking*>(data);
        FakeKeystrokeRegistry* self = asking->registry;
        --self->outstanding_;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        // Stays FALSE when the call fails, which makes a vanished listener count as one that did
        // not consume the key.
        gboolean consumed = FALSE;
        if (reply != nullptr) {
          g_variant_get(reply, "(b)", &consumed);
          g_variant_unref(reply);
        }
        if (consumed) {
          g_dbus_method_invocation_return_value(asking->invocation, g_variant_new("(b)", TRUE));
          g_variant_unref(asking->event);
          delete asking;
          return;
        }
        self->askNext(asking);
      },
      asking);
}

void FakeKeystrokeRegistry::onCall(GDBusConnection*, const char*, const char*, const char*,
                                   const char* method, GVariant* parameters,
                                   GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<FakeKeystrokeRegistry*>(data);
  const std::string name = method;
  if (name == "GetKeystrokeListeners") {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(souua(iisi)u(bbb))"));
    for (const auto& [bus, path] : self->listeners_) {
      g_variant_builder_add_value(&list, listenerValue(bus, path));
    }
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(a(souua(iisi)u(bbb)))", &list));
    return;
  }
  {
    const gchar* text = "";
    GVariant* event = g_variant_get_child_value(parameters, 0);
    if (g_variant_is_of_type(event, G_VARIANT_TYPE("(uinnisb)"))) {
      // The text is borrowed from the event, so it must be appended before the event is released.
      g_variant_get_child(event, 5, "&s", &text);
    }
    std::lock_guard lock(self->mutex_);
    ++self->received_;
    self->texts_ += text;
    g_variant_unref(event);
  }
  // The key is already counted here, even if a listener never answers. The child value is a new
  // reference, so the event outlives this handler's parameters.
  self->askNext(
      new Asking{self, invocation, g_variant_get_child_value(parameters, 0), self->listeners_});
}

}  // namespace testsupport
