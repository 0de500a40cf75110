// Any program on the session bus may own a player's name and say what it likes: signals whose
// bodies are of other types than MPRIS's harm nothing, and the music player goes on following the
// player when it speaks MPRIS. (What is read of each body: DBusPropertiesTest.)
#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FakeMprisPlayer.h"
#include "support/PrivateSessionBus.h"
#include "ui/MprisMusicPlayer.h"

namespace ui {
namespace {

constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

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
  // A program that owns a player's name, says "Playing", and sends whatever it is told to.
  testsupport::FakeMprisPlayer player(bus.address(), "hostile", "Playing");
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
