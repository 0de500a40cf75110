#pragma once

namespace ui {

// The user's music as the assistant sees it: whether it plays, and pausing and resuming it
// around a spoken question. play() resumes what pause() paused; it starts nothing the user had
// not been playing. The desktop's players are reached over MPRIS (MprisMusicPlayer); tests use
// FakeMusicPlayer. Main loop only.
class MusicPlayer {
 public:
  enum class PlaybackState { Stopped = 0, Playing = 1, Paused = 2, Interrupted = 3 };

  virtual ~MusicPlayer() = default;
  virtual PlaybackState playbackState() const = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
};

}  // namespace ui
