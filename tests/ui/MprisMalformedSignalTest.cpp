// Any program on the session bus may own a player's name and say what it likes: signals whose
// bodies are of other types than MPRIS's harm nothing, and the music player goes on following the
// player when it speaks MPRIS. (What is read of each body: DBusPropertiesTest.)
#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/GLibThread.h"
#include "support/PrivateSessionBus.h"
#include "ui/MprisMusicPlayer.h"

namespace ui {
namespace {

const char* const kIntrospection =
    "<node><interface name='org.mpris.MediaPlayer2.Player'>"
    "<method name='Play'/><method name='Pause'/>"
    "<property name='PlaybackStatus' type='s' access='read'/>"
    "</interface></node>";

constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

// A program that owns "org.mpris.MediaPlayer2.<name>", says "Playing" when asked, and sends
// whatever PropertiesChanged signals it is told to. Its D-Bus work runs on a thread of its own.
class HostilePlayer {
 public:
  HostilePlayer(const std::string& address, const std::string& name) {
    thread_.post([this, address, name] {
      connection_ = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      if (connection_ == nullptr) return;
      info_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      static const GDBusInterfaceVTable vtable = {
          [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
             GDBusMethodInvocation* invocation,
             gpointer) { g_dbus_method_invocation_return_value(invocation, nullptr); },
          [](GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
             gpointer) -> GVariant* { return g_variant_new_string("Playing"); },
          nullptr,
          {}};
      g_dbus_connection_register_object(connection_, "/org/mpris/MediaPlayer2",
                                        info_->interfaces[0], &vtable, this, nullptr, nullptr);
      std::string wellKnown = "org.mpris.MediaPlayer2." + name;
      GVariant* reply = g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", wellKnown.c_str(), 0u), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (reply != nullptr) g_variant_unref(reply);
    });
    thread_.waitUntilIdle();
  }
  ~HostilePlayer() {
    thread_.post([this] {
      if (connection_ == nullptr) return;
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
      g_dbus_node_info_unref(info_);
    });
    thread_.waitUntilIdle();
  }

  bool isConnected() {
    bool connected = false;
    thread_.post([&] { connected = connection_ != nullptr; });
    thread_.waitUntilIdle();
    return connected;
  }

  // Sends PropertiesChanged from the player's object with `body` (any type; taken), and waits
  // until the bus has it.
  void send(GVariant* body) {
    thread_.post([this, body] {
      g_dbus_connection_emit_signal(connection_, nullptr, "/org/mpris/MediaPlayer2",
                                    "org.freedesktop.DBus.Properties", "PropertiesChanged", body,
                                    nullptr);
      g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    });
    thread_.waitUntilIdle();
  }

 private:
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  platform::GLibThread thread_{"hostile-player"};
};

// A PropertiesChanged body as MPRIS sends it, saying the status.
GVariant* statusBody(const char* status) {
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", g_variant_new_string(status));
  return g_variant_new("(sa{sv}as)", kPlayer, &changed, nullptr);
}

struct MalformedBody {
  const char* name;
  GVariant* (*make)();
};

// Bodies that pass the bus's match on the player interface (a first argument naming it) but are
// not of the type "(sa{sv}as)", or carry the status as another type.
const MalformedBody kMalformed[] = {
    {"(s)", [] { return g_variant_new("(s)", kPlayer); }},
    {"(sss)", [] { return g_variant_new("(sss)", kPlayer, "Paused", "PlaybackStatus"); }},
    {"(sa{sv})",
     [] {
       GVariantBuilder changed;
       g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
       g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", g_variant_new_string("Paused"));
       return g_variant_new("(sa{sv})", kPlayer, &changed);
     }},
    {"(sa{ss}as)",
     [] {
       GVariantBuilder changed;
       g_variant_builder_init(&changed, G_VARIANT_TYPE("a{ss}"));
       g_variant_builder_add(&changed, "{ss}", "PlaybackStatus", "Paused");
       return g_variant_new("(sa{ss}as)", kPlayer, &changed, nullptr);
     }},
    {"(sa{sv}ai)",
     [] {
       GVariantBuilder changed;
       g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
       return g_variant_new("(sa{sv}ai)", kPlayer, &changed, nullptr);
     }},
    {"(sa{sv}as) with a status that is a number",
     [] {
       GVariantBuilder changed;
       g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
       g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", g_variant_new_int32(2));
       return g_variant_new("(sa{sv}as)", kPlayer, &changed, nullptr);
     }},
    {"(sa{sv}as) with a status in a variant in a variant",
     [] {
       GVariantBuilder changed;
       g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
       g_variant_builder_add(&changed, "{sv}", "PlaybackStatus",
                             g_variant_new_variant(g_variant_new_string("Paused")));
       return g_variant_new("(sa{sv}as)", kPlayer, &changed, nullptr);
     }},
};

using State = MusicPlayer::PlaybackState;

// Round trips to the bus until the music player says `state`; false when it does not after many.
// The player's signals reach it in the order sent, so once it says what a signal says, every
// signal sent before that one has been handled.
bool saysAtLast(MprisMusicPlayer& music, State state) {
  for (int trip = 0; trip < 1000; ++trip) {
    if (music.playbackState() == state) return true;
    music.sync();
  }
  return music.playbackState() == state;
}

TEST(MprisMalformedSignalTest, AfterBodiesOfOtherTypesWellFormedOnesAreStillFollowed) {
  testsupport::PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  HostilePlayer player(bus.address(), "hostile");
  ASSERT_TRUE(player.isConnected());

  auto music = MprisMusicPlayer::create(bus.address());
  music->sync();
  ASSERT_TRUE(music->isConnected());
  ASSERT_TRUE(saysAtLast(*music, State::Playing));

  // Each malformed body, then a well-formed one that changes the status: once that shows, the
  // malformed one has been handled before it.
  State next = State::Paused;
  for (const MalformedBody& body : kMalformed) {
    SCOPED_TRACE(body.name);
    player.send(body.make());
    player.send(statusBody(next == State::Paused ? "Paused" : "Playing"));
    EXPECT_TRUE(saysAtLast(*music, next));
    next = next == State::Paused ? State::Playing : State::Paused;
  }
}

}  // namespace
}  // namespace ui
