/*
 * Checks for a session bus before GDBus is asked for one, then hands connections and replies to
 * callbacks. A call takes its connection through the same lookup, so a process without a bus gets
 * its null answer before the function returns. Otherwise both steps are asynchronous, and a
 * heap-allocated holder carries each callback through GLib's user-data pointer until the
 * completion frees it.
 */
#include "ui/SessionBus.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <gio/gio.h>

namespace ui {
namespace {

struct Pending {
  std::function<void(GDBusConnection*)> done;
};

}  // namespace

bool SessionBus::isReachable() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // A non-empty address decides alone: kNoBus answers false even when the runtime directory holds
  // a bus socket.
  if (address && *address) return std::string_view(address) != kNoBus;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  std::error_code error;
  return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", error);
}

void SessionBus::forbidAutolaunch() {
  if (!isReachable()) setenv("DBUS_SESSION_BUS_ADDRESS", kNoBus, 1);
}

void SessionBus::get(GCancellable* cancellable, std::function<void(GDBusConnection*)> done) {
  if (!isReachable()) {
    done(nullptr);
    return;
  }
  g_bus_get(
      G_BUS_TYPE_SESSION, cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GDBusConnection* connection = g_bus_get_finish(result, nullptr);
        pending->done(connection);
        if (connection) g_object_unref(connection);
      },
      new Pending{std::move(done)});
}

void SessionBus::call(const char* name, const char* path, const char* interface, const char* method,
                      GVariant* parameters, const char* replyType, GCancellable* cancellable,
                      std::function<void(GVariant*)> done) {
  // Sinking a floating variant gives this function a reference of its own, which keeps the
  // parameters alive until the connection arrives. The names are copied into strings for the same
  // reason.
  if (parameters) g_variant_ref_sink(parameters);
  get(cancellable, [=, done = std::move(done),
                    names = std::array<std::string, 5>{name, path, interface, method, replyType},
                    cancel = cancellable ? G_CANCELLABLE(g_object_ref(cancellable))
                                         : nullptr](GDBusConnection* connection) mutable {
    if (!connection) {
      if (parameters) g_variant_unref(parameters);
      if (cancel) g_object_unref(cancel);
      done(nullptr);
      return;
    }
    struct Call {
      std::function<void(GVariant*)> done;
    };
    g_dbus_connection_call(
        connection, names[0].c_str(), names[1].c_str(), names[2].c_str(), names[3].c_str(),
        parameters, G_VARIANT_TYPE(names[4].c_str()), G_DBUS_CALL_FLAGS_NONE, -1, cancel,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Call> call(static_cast<Call*>(data));
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          call->done(reply);
          if (reply) g_variant_unref(reply);
        },
        new Call{std::move(done)});
    // The started call holds what it needs, so the references taken for the wait end here, as they
    // do on the path without a connection.
    if (parameters) g_variant_unref(parameters);
    if (cancel) g_object_unref(cancel);
  });
}

}  // namespace ui
