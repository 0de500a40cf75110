/*
 * Answers NotifyEvent calls with FALSE, or holds them unanswered while silent. Work on the
 * connection and the held calls is posted to one thread, where GDBus also runs onCall(), so the
 * mutex is there for the count that the test thread reads directly. A held call ends in one of two
 * ways: setSilent(false) replies to it, or leave() drops it.
 */
#include "support/FakeKeyListener.h"

#include "support/PrivateSessionBus.h"

namespace testsupport {
namespace {

const char* const kIntrospection =
    "<node><interface name='org.a11y.atspi.DeviceEventListener'>"
    "<method name='NotifyEvent'><arg direction='in' type='(uinnisb)'/>"
    "<arg direction='out' type='b'/></method>"
    "</interface></node>";

}  // namespace

FakeKeyListener::FakeKeyListener(const std::string& address) {
  thread_.post([this, address] {
    connection_ = connectToBus(address);
    if (connection_ == nullptr) return;
    // Copied into a string, so the name stays readable after leave() has closed the connection.
    busName_ = g_dbus_connection_get_unique_name(connection_);
    info_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeKeyListener::onCall, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection_, kPath, info_->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
  });
  thread_.waitUntilIdle();
}

FakeKeyListener::~FakeKeyListener() { leave(); }

void FakeKeyListener::setSilent(bool silent) {
  thread_.post([this, silent] {
    silent_ = silent;
    if (silent) return;
    // Returning a value consumes the invocation, so the list is then cleared without an unref.
    for (GDBusMethodInvocation* invocation : held_) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    }
    held_.clear();
  });
  thread_.waitUntilIdle();
}

int FakeKeyListener::keysHeard() {
  std::lock_guard lock(mutex_);
  return heard_;
}

void FakeKeyListener::leave() {
  thread_.post([this] {
    // Releases the calls without a reply. Clearing the list keeps a second leave(), such as the
    // destructor's, from releasing them again.
    for (GDBusMethodInvocation* invocation : held_) g_object_unref(invocation);
    held_.clear();
    if (connection_ == nullptr) return;
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    connection_ = nullptr;
    g_dbus_node_info_unref(info_);
    info_ = nullptr;
  });
  thread_.waitUntilIdle();
}

void FakeKeyListener::onCall(GDBusConnection*, const char*, const char*, const char*, const char*,
                             GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<FakeKeyListener*>(data);
  {
    std::lock_guard lock(self->mutex_);
    // Counted before the silent check: one key answered and two held give 3.
    ++self->heard_;
  }
  if (self->silent_) {
    self->held_.push_back(invocation);  // the invocation is ours until answered or dropped
    return;
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
}

}  // namespace testsupport
