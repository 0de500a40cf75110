#pragma once

#include "ui/MusicPlayer.h"

namespace ui {

// A music player that is only a state: tests set it, pause() pauses what plays and play() plays.
// Main loop only.
class FakeMusicPlayer : public MusicPlayer {
 public:
  PlaybackState playbackState() const override { return state_; }
  void setPlaybackState(PlaybackState state) { state_ = state; }
  void play() override { state_ = PlaybackState::Playing; }
  void pause() override {
    if (state_ == PlaybackState::Playing) state_ = PlaybackState::Paused;
  }

 private:
  PlaybackState state_ = PlaybackState::Stopped;
};

}  // namespace ui
