// The user's music over MPRIS, against players of the test's own on a private session bus: only
// the players that were playing are paused, and only those resumed; no bus, nothing to pause.
#include "ui/MprisMusicPlayer.h"

#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/GLibThread.h"
#include "support/PrivateSessionBus.h"

namespace ui {
namespace {

const char* const kIntrospection =
    "<node><interface name='org.mpris.MediaPlayer2.Player'>"
    "<method name='Play'/><method name='Pause'/>"
    "<property name='PlaybackStatus' type='s' access='read'/>"
    "</interface></node>";

// A media player on the bus: "org.mpris.MediaPlayer2.<name>" with a playback status, noting the
// calls it gets. Its D-Bus work runs on a thread of its own.
class FakePlayer {
 public:
  FakePlayer(const std::string& address, const std::string& name, std::string status)
      : status_(std::move(status)) {
    thread_.post([this, address, name] {
      connection_ = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      if (connection_ == nullptr) return;
      info_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      static const GDBusInterfaceVTable vtable = {&FakePlayer::onCall, &FakePlayer::onGet,
                                                  nullptr, {}};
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
  ~FakePlayer() { quit(); }

  // The user changes the status (the player tells the bus).
  void setStatus(const std::string& status) {
    thread_.post([this, status] { change(status); });
    thread_.waitUntilIdle();
  }
  // The player quits: its name leaves the bus.
  void quit() {
    thread_.post([this] {
      if (connection_ == nullptr) return;
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
      connection_ = nullptr;
      if (info_ != nullptr) g_dbus_node_info_unref(info_);
      info_ = nullptr;
    });
    thread_.waitUntilIdle();
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void change(const std::string& status) {
    status_ = status;
    if (connection_ == nullptr) return;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", g_variant_new_string(status.c_str()));
    g_dbus_connection_emit_signal(
        connection_, nullptr, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties",
        "PropertiesChanged",
        g_variant_new("(sa{sv}as)", "org.mpris.MediaPlayer2.Player", &changed, nullptr), nullptr);
    // The signal is only queued until the connection's writer sends it; the bus must have it
    // before the player under test looks again.
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }
  static void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                     GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakePlayer*>(data);
    {
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back(method);
    }
    self->change(std::string(method) == "Play" ? "Playing" : "Paused");
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* onGet(GDBusConnection*, const char*, const char*, const char*, const char*,
                         GError**, gpointer data) {
    return g_variant_new_string(static_cast<FakePlayer*>(data)->status_.c_str());
  }

  std::string status_;  // its thread only
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> calls_;
  platform::GLibThread thread_{"fake-player"};
};

using State = MusicPlayer::PlaybackState;
using Calls = std::vector<std::string>;

TEST(MprisMusicPlayerTest, OnlyThePlayersThatWerePlayingArePausedAndResumed) {
  testsupport::PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  FakePlayer radio(bus.address(), "radio", "Playing");
  FakePlayer podcast(bus.address(), "podcast", "Paused");
  FakePlayer idle(bus.address(), "idle", "Stopped");
  FakePlayer songs(bus.address(), "songs", "Playing");

  auto music = MprisMusicPlayer::create(bus.address());
  music->sync();
  ASSERT_TRUE(music->isConnected());
  EXPECT_EQ(music->playbackState(), State::Playing);

  music->pause();
  music->sync();
  EXPECT_EQ(radio.calls(), Calls{"Pause"});
  EXPECT_EQ(songs.calls(), Calls{"Pause"});
  EXPECT_EQ(podcast.calls(), Calls{});
  EXPECT_EQ(idle.calls(), Calls{});
  EXPECT_EQ(music->playbackState(), State::Paused);

  // Meanwhile one player quits; resuming plays the other one that was paused, nothing else.
  songs.quit();
  music->sync();
  music->play();
  music->sync();
  EXPECT_EQ(radio.calls(), (Calls{"Pause", "Play"}));
  EXPECT_EQ(podcast.calls(), Calls{});
  EXPECT_EQ(idle.calls(), Calls{});
  EXPECT_EQ(music->playbackState(), State::Playing);

  // What the players say later is followed: the user pauses the radio and starts the podcast.
  radio.setStatus("Paused");
  music->sync();
  EXPECT_EQ(music->playbackState(), State::Paused);
  podcast.setStatus("Playing");
  FakePlayer late(bus.address(), "late", "Stopped");
  music->sync();
  EXPECT_EQ(music->playbackState(), State::Playing);
  // A resume with nothing paused by us starts nothing.
  music->play();
  music->sync();
  EXPECT_EQ(radio.calls(), (Calls{"Pause", "Play"}));
  EXPECT_EQ(late.calls(), Calls{});
}

// sync() hears everything a player said before it: its signal travels on the player's own
// connection, which the bus does not order against the round trip to the bus itself. Many turns,
// so that a sync that returns before the signal has been handled is caught.
TEST(MprisMusicPlayerTest, EachStatusAPlayerSaysIsHeardByTheNextSync) {
  testsupport::PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  FakePlayer radio(bus.address(), "radio", "Paused");
  FakePlayer idle(bus.address(), "idle", "Stopped");
  auto music = MprisMusicPlayer::create(bus.address());
  music->sync();
  ASSERT_TRUE(music->isConnected());
  ASSERT_EQ(music->playbackState(), State::Paused);
  for (int turn = 0; turn < 100; ++turn) {
    const bool playing = turn % 2 == 0;
    radio.setStatus(playing ? "Playing" : "Paused");
    music->sync();
    ASSERT_EQ(music->playbackState(), playing ? State::Playing : State::Paused) << "turn " << turn;
  }
}

TEST(MprisMusicPlayerTest, WithoutASessionBusThereIsNothingToPause) {
  for (const char* address : {"unix:path=/nonexistent/zub/bus", "not an address"}) {
    SCOPED_TRACE(address);
    auto music = MprisMusicPlayer::create(address);
    music->sync();
    EXPECT_FALSE(music->isConnected());
    EXPECT_EQ(music->playbackState(), State::Stopped);
    music->pause();
    music->play();
    music->sync();
    EXPECT_EQ(music->playbackState(), State::Stopped);
  }
}

}  // namespace
}  // namespace ui
