#pragma once

#include <memory>

#include "platform/Task.h"
#include "platform/Timer.h"

namespace ui {
class MusicPlayer;
}

// The main screen's rules for sound around a question: it keeps the audio session in the mixing
// playback category and active (checked every kInterval once started), remembers whether the
// user's music was playing, pauses it while a question is recorded and resumes it when the
// recording or the speaking is over, and at the latest when the keeper goes (Zub quits while
// listening).
//
//   auto keeper = ZubPlaybackKeeper::create(ui::MprisMusicPlayer::create());
//   keeper->start();                           // when the screen loads
//   keeper->prepareForRecognition();           // a question is recorded: the music pauses
//   keeper->restore();                         // and plays again
//
// Main loop only.
class ZubPlaybackKeeper : public std::enable_shared_from_this<ZubPlaybackKeeper> {
  struct Private {};

 public:
  // How often the audio session is made active again, and the timer's tolerance.
  static constexpr double kInterval = 0.5;
  static constexpr double kTolerance = 0.1;

  // `music` may be null: there is no music to pause.
  static std::shared_ptr<ZubPlaybackKeeper> create(std::shared_ptr<ui::MusicPlayer> music);
  ZubPlaybackKeeper(Private, std::shared_ptr<ui::MusicPlayer> music);
  ~ZubPlaybackKeeper();

  // Remembers the music's state and sets the session's category now; kInterval later restores
  // the playback and starts the repeating timer of makeAudioActive.
  void start();
  // The session mixes with others again (when something turned that off) and is active.
  void makeAudioActive();
  // Remembers whether the music plays now.
  void persist();
  // Remembers, and pauses music that plays.
  void prepareForRecognition();
  // Back to the playback category; music that played when last remembered (paused here, most
  // likely) plays again.
  void restore();
  bool isAudioPlaying() const { return isAudioPlaying_; }

 private:
  std::shared_ptr<ui::MusicPlayer> music_;
  bool isAudioPlaying_ = false;
  // Music was paused by prepareForRecognition and has not been resumed since.
  bool pausedMusic_ = false;
  std::shared_ptr<platform::Timer> timer_;
  platform::TaskHandle start_;
};
