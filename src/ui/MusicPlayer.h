#pragma once

namespace ui {

// The system's music player as the assistant sees it: whether the user's music plays, and
// pausing and resuming it. Linux has no one system player, so this keeps the state it is given
// (tests set it) and changes it on play and pause. Main loop only.
class MusicPlayer {
 public:
  enum class PlaybackState { Stopped = 0, Playing = 1, Paused = 2, Interrupted = 3 };

  static MusicPlayer& systemMusicPlayer();

  PlaybackState playbackState() const { return state_; }
  void setPlaybackState(PlaybackState state) { state_ = state; }
  void play() { state_ = PlaybackState::Playing; }
  void pause() {
    if (state_ == PlaybackState::Playing) state_ = PlaybackState::Paused;
  }

 private:
  PlaybackState state_ = PlaybackState::Stopped;
};

}  // namespace ui
