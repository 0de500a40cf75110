// A program on the session bus may own a player's name, say "Playing", then stop answering and
// flood the bus with invalidations of its status: its status is read once at a time whatever it
// sends, the other players are still followed, and leaving waits for none of its calls.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "support/FakeMprisPlayer.h"
#include "support/PrivateSessionBus.h"
#include "ui/MprisMusicPlayer.h"

namespace ui {
namespace {

using FakePlayer = testsupport::FakeMprisPlayer;
using State = MusicPlayer::PlaybackState;

constexpr int kFlood = 60;

TEST(MprisStallingPlayerTest, AFloodOfInvalidationsIsReadAtMostOnceAtATime) {
  testsupport::PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  FakePlayer hostile(bus.address(), "hostile", "Playing");
  FakePlayer radio(bus.address(), "radio", "Paused");
  auto music = MprisMusicPlayer::create(bus.address());
  music->sync();
  ASSERT_TRUE(music->isConnected());
  ASSERT_EQ(music->playbackState(), State::Playing);

  // It answers pings still, so that sync() hears every signal it sent before.
  hostile.stopAnswering(/*pings=*/false);
  for (int i = 0; i < kFlood; ++i) hostile.invalidateStatus();
  music->sync();
  // One read under way when the flood came, one more for everything it said meanwhile (and at
  // most one again should the flood outlast a read's time-out on a busy machine).
  EXPECT_GE(hostile.unansweredCalls("Get"), 1);
  EXPECT_LE(hostile.unansweredCalls("Get"), 3);

  // A player that does not answer says nothing; the others are followed as before.
  EXPECT_EQ(music->playbackState(), State::Paused);
  radio.setStatus("Playing");
  music->sync();
  EXPECT_EQ(music->playbackState(), State::Playing);
  radio.setStatus("Stopped");
  music->sync();
  EXPECT_EQ(music->playbackState(), State::Stopped);
}

TEST(MprisStallingPlayerTest, LeavingWaitsForNoPlayer) {
  testsupport::PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  FakePlayer hostile(bus.address(), "hostile", "Playing");
  // Calls that would take ten minutes to give up on: a wait for any of them would show.
  MprisMusicPlayer::Options options;
  options.address = bus.address();
  options.callTimeoutMilliseconds = 10 * 60 * 1000;
  auto music = MprisMusicPlayer::create(options);
  music->sync();
  ASSERT_EQ(music->playbackState(), State::Playing);

  hostile.stopAnswering(/*pings=*/true);
  for (int i = 0; i < kFlood; ++i) hostile.invalidateStatus();
  music->pause();
  ASSERT_TRUE(hostile.waitForUnansweredCalls("Get", 1));
  ASSERT_TRUE(hostile.waitForUnansweredCalls("Pause", 1));
  EXPECT_EQ(music->playbackState(), State::Paused);

  std::promise<void> left;
  std::thread leaving([&] {
    music.reset();
    left.set_value();
  });
  // A hang guard: leaving that waited for the player would take ten minutes per call.
  if (left.get_future().wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
    std::fprintf(stderr, "the music player waited for a player that does not answer\n");
    std::abort();
  }
  leaving.join();
}

}  // namespace
}  // namespace ui
