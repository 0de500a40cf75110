// The user's music over MPRIS, against players of the test's own on a private session bus: only
// the players that were playing are paused, and only those resumed; no bus, nothing to pause.
#include "ui/MprisMusicPlayer.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FakeMprisPlayer.h"
#include "support/PrivateSessionBus.h"

namespace ui {
namespace {

using FakePlayer = testsupport::FakeMprisPlayer;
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
