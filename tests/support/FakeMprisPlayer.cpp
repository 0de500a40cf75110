/*
 * Acts as an MPRIS player whose status is changed and announced on one thread, where GDBus also
 * runs onCall() and onGet(). Going silent works a level lower: a message filter on GDBus's own
 * thread drops incoming calls before they reach those handlers. So a dropped Play is counted in
 * Silence but neither appears in calls() nor changes the status. Silence has its own lock for the
 * filter, and mutex_ guards the list of handled calls.
 */
#include "support/FakeMprisPlayer.h"

#include <chrono>
#include <condition_variable>
#include <utility>

#include "support/PrivateSessionBus.h"

namespace testsupport {
namespace {

const char* const kIntrospection =
    "<node><interface name='org.mpris.MediaPlayer2.Player'>"
    "<method name='Play'/><method name='Pause'/>"
    "<property name='PlaybackStatus' type='s' access='read'/>"
    "</interface></node>";

}  // namespace

// Which calls the player leaves unanswered, and those it has. Shared with the connection's filter,
// which runs on GDBus's own thread and may outlive the player by a little.
struct FakeMprisPlayer::Silence {
  std::mutex mutex;
  // Notified on each dropped call whatever its method, so a waiter has to check the count of its
  // own member.
  std::condition_variable changed;
  bool silent = false;
  bool pings = false;
  std::map<std::string, int> unanswered;
};

FakeMprisPlayer::FakeMprisPlayer(const std::string& address, const std::string& name,
                                 std::string status)
    : status_(std::move(status)), silence_(std::make_shared<Silence>()) {
  thread_.post([this, address, name] {
    connection_ = connectToBus(address);
    if (connection_ == nullptr) return;
    // The filter gets a heap-allocated shared_ptr of its own, deleted by the callback when GDBus
    // is done with the filter. A raw pointer could dangle if a message were still being filtered
    // as the player goes.
    filter_ = g_dbus_connection_add_filter(
        connection_, &FakeMprisPlayer::filter, new std::shared_ptr<Silence>(silence_),
        [](gpointer data) { delete static_cast<std::shared_ptr<Silence>*>(data); });
    info_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {
        &FakeMprisPlayer::onCall, &FakeMprisPlayer::onGet, nullptr, {}};
    g_dbus_connection_register_object(connection_, "/org/mpris/MediaPlayer2", info_->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    // Requested after the object is registered, so a client that sees the name can already read
    // the status.
    requestBusName(connection_, "org.mpris.MediaPlayer2." + name);
  });
  thread_.waitUntilIdle();
}

FakeMprisPlayer::~FakeMprisPlayer() { quit(); }

bool FakeMprisPlayer::isConnected() {
  bool connected = false;
  // The pointer is read on the thread that sets it. Capturing the local by reference works because
  // the wait below outlasts the task.
  thread_.post([&] { connected = connection_ != nullptr; });
  thread_.waitUntilIdle();
  return connected;
}

void FakeMprisPlayer::setStatus(const std::string& status) {
  thread_.post([this, status] { change(status); });
  thread_.waitUntilIdle();
}

void FakeMprisPlayer::send(GVariant* body) {
  thread_.post([this, body] { emit(body); });
  thread_.waitUntilIdle();
}

void FakeMprisPlayer::invalidateStatus() {
  const char* invalidated[] = {"PlaybackStatus", nullptr};
  // The changed properties are an empty dictionary, so the signal carries no new value and a
  // client has to ask for it.
  send(g_variant_new("(s@a{sv}^as)", "org.mpris.MediaPlayer2.Player",
                     g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), invalidated));
}

// Takes effect directly under the lock, without a post, because the filter does not run on the
// player's thread. Nothing turns silence off again; a second call only changes the choice about
// pings. Outgoing signals still pass, so setStatus() keeps working on a silent player.
void FakeMprisPlayer::stopAnswering(bool pings) {
  std::lock_guard lock(silence_->mutex);
  silence_->silent = true;
  silence_->pings = pings;
}

int FakeMprisPlayer::unansweredCalls(const std::string& member) {
  std::lock_guard lock(silence_->mutex);
  auto found = silence_->unanswered.find(member);
  return found == silence_->unanswered.end() ? 0 : found->second;
}

bool FakeMprisPlayer::waitForUnansweredCalls(const std::string& member, int count) {
  std::unique_lock lock(silence_->mutex);
  // Looking up an unseen member adds it with 0, which is harmless under the lock. A count of 0 is
  // therefore met without waiting.
  return silence_->changed.wait_for(lock, std::chrono::minutes(1),
                                    [&] { return silence_->unanswered[member] >= count; });
}

GDBusMessage* FakeMprisPlayer::filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                      gpointer data) {
  // Replies must pass even when silent, since the player's own calls to the bus depend on them.
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    return message;
  }
  Silence& silence = **static_cast<std::shared_ptr<Silence>*>(data);
  const char* interface = g_dbus_message_get_interface(message);
  const char* member = g_dbus_message_get_member(message);
  const bool ping = interface != nullptr && std::string(interface) == "org.freedesktop.DBus.Peer";
  std::lock_guard lock(silence.mutex);
  // With silence on and pings false, a Get is dropped while a Ping goes through; with pings true
  // both are dropped.
  if (!silence.silent || (ping && !silence.pings)) return message;
  ++silence.unanswered[member != nullptr ? member : ""];
  silence.changed.notify_all();
  // The filter owns the message it is given, so dropping it means releasing it and returning null.
  g_object_unref(message);  // never answered
  return nullptr;
}

void FakeMprisPlayer::quit() {
  thread_.post([this] {
    // Makes a repeated quit(), such as the destructor's after an explicit one, do nothing.
    if (connection_ == nullptr) return;
    g_dbus_connection_remove_filter(connection_, filter_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    connection_ = nullptr;
    if (info_ != nullptr) g_dbus_node_info_unref(info_);
    info_ = nullptr;
  });
  thread_.waitUntilIdle();
}

std::vector<std::string> FakeMprisPlayer::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Announces the status even when it equals the old one. Runs on the player's thread, either posted
// by setStatus() or from onCall().
void FakeMprisPlayer::change(const std::string& status) {
  status_ = status;
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", g_variant_new_string(status.c_str()));
  // The null stands for an empty list of invalidated properties.
  emit(g_variant_new("(sa{sv}as)", "org.mpris.MediaPlayer2.Player", &changed, nullptr));
}

void FakeMprisPlayer::emit(GVariant* body) {
  if (connection_ == nullptr) {
    // The body may still be floating; sinking it first gives a reference to release, so it is
    // freed although no signal takes it.
    g_variant_unref(g_variant_ref_sink(body));
    return;
  }
  g_dbus_connection_emit_signal(connection_, nullptr, "/org/mpris/MediaPlayer2",
                                "org.freedesktop.DBus.Properties", "PropertiesChanged", body,
                                nullptr);
  // The signal is only queued until the connection's writer sends it; the bus must have it
  // before the player under test looks again.
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
}

void FakeMprisPlayer::onCall(GDBusConnection*, const char*, const char*, const char*,
                             const char* method, GVariant*, GDBusMethodInvocation* invocation,
                             gpointer data) {
  auto* self = static_cast<FakeMprisPlayer*>(data);
  {
    std::lock_guard lock(self->mutex_);
    self->calls_.push_back(method);
  }
  // Comes before the reply, and emit() flushes, so the signal is sent ahead of the answer to the
  // caller. The interface declares just Play and Pause, which makes anything but Play a Pause.
  self->change(std::string(method) == "Play" ? "Playing" : "Paused");
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* FakeMprisPlayer::onGet(GDBusConnection*, const char*, const char*, const char*,
                                 const char*, GError**, gpointer data) {
  // The property name is not checked, as PlaybackStatus is the only one declared.
  return g_variant_new_string(static_cast<FakeMprisPlayer*>(data)->status_.c_str());
}

}  // namespace testsupport
